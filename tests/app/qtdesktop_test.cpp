// The real desktop's dialogs, made ready but never shown.
#include <gtest/gtest.h>

#include <QInputDialog>

#include "app/desktop.h"

namespace fw {
namespace {

TEST(QtDesktop, CarriageReturnsBreakTheLine) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {{"one\rtwo", "one\ntwo"},
                 {"one\r\rtwo", "one\n\ntwo"},
                 {"one\r\ntwo", "one\ntwo"},
                 {"one\r\n\r\ntwo\r", "one\n\ntwo\n"},
                 {"plain", "plain"}};
    for (const auto& c : cases) EXPECT_EQ(DialogText(c.text), c.shown) << c.text;
}

// The folder import's prompt shows its empty line in the input box, as in a message box.
TEST(QtDesktop, TheInputBoxShowsThePromptsLineBreaks) {
    QInputDialog dialog;
    SetUpInputBox(dialog,
                  "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc "
                  "for all doc files, etc.)",
                  "bmp");
    EXPECT_EQ(dialog.labelText(),
              "Enter file extension to load:\n\n(* for all files, txt for all txt files, doc for "
              "all doc files, etc.)");
    EXPECT_EQ(dialog.textValue(), "bmp");
    EXPECT_EQ(dialog.windowTitle(), "Fennoway Batch");
}

}  // namespace
}  // namespace fw
