// "Add All File(s) In Folder": the prompt, the folder browser, the settings it keeps, the busy
// pointer and what ends up in the list.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/foldertree.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

using test::FakeDesktop;
using test::MakeTree;
using test::Under;

// The prompt's lines are split by a double CR, and the input box must get this exact text.
const QString kPrompt = QStringLiteral(
    "Enter file extension to load:\r\r(* for all files, txt for all txt files, doc for all doc "
    "files, etc.)");

// Builds a tree with a.bmp, an upper-case sub/c.BMP, a text file and a ~tmp.bmp that no import
// lists. The window's program folder lies inside the tree.
class FolderImport : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        ASSERT_TRUE(dir.isValid());
        MakeTree(dir.path(), {{"a.bmp"}, {"~tmp.bmp"}, {"b.txt"}, {"sub/c.BMP"}});
        form = std::make_unique<MainWindow>(desktop, dir.path() + "/program");
        // openedUrls is emptied after construction so that the checks see only what the import
        // itself opens.
        desktop.openedUrls.clear();
    }
    // Settings live in one shared file, which is removed before and after each test so that stored
    // choices do not carry over.
    void TearDown() override { QFile::remove(SettingsFilePath()); }

    QTemporaryDir dir;
    FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
};

TEST_F(FolderImport, AnswerAndFolder_listsMatchingFilesAndStoresBoth) {
    // The fake desktop hands out one queued answer per input box and per folder browser, in order.
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path()};
    test::AddFolderButton(*form)->click();

    // The walk goes into subfolders and matches the extension without regard to case. sub/c.BMP is
    // found with bmp, and ~tmp.bmp is left out.
    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), {"a.bmp", "sub/c.BMP"}));
    EXPECT_EQ(desktop.inputPrompts, QStringList{kPrompt});
    EXPECT_EQ(desktop.inputDefaults, QStringList{"bmp"});
    EXPECT_EQ(desktop.folderPrompts, QStringList{"Please select folder:"});
    // With no stored LastFolder, the browser starts from an empty initial folder.
    EXPECT_EQ(desktop.folderInitials, QStringList{QString()});
    EXPECT_EQ(ReadSetting("Extension", "?"), "bmp");
    EXPECT_EQ(ReadSetting("LastFolder", "?"), dir.path());
    EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(FolderImport, StoredChoices_areTheNextDefaults) {
    WriteSetting("Extension", "txt");
    WriteSetting("LastFolder", dir.path() + "/sub");
    desktop.inputAnswers = {"*"};
    desktop.folderAnswers = {dir.path()};
    test::AddFolderButton(*form)->click();
    // The stored Extension and LastFolder become the prompt's default and the browser's starting
    // folder.
    EXPECT_EQ(desktop.inputDefaults, QStringList{"txt"});
    EXPECT_EQ(desktop.folderInitials, QStringList{dir.path() + "/sub"});
    EXPECT_EQ(ReadSetting("Extension", "?"), "*");
    // * takes every file in the tree except ~tmp.bmp.
    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), {"a.bmp", "b.txt", "sub/c.BMP"}));
}

TEST_F(FolderImport, CancelAtThePrompt_keepsExtension_showsNoBrowser) {
    WriteSetting("Extension", "png");
    // An empty answer counts as a cancel: the stored extension stays and no browser is shown.
    desktop.inputAnswers = {""};
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(ReadSetting("Extension", "?"), "png");
    EXPECT_TRUE(desktop.folderPrompts.isEmpty());
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
}

TEST_F(FolderImport, AnswerThenCancelAtTheBrowser_storesTheAnswerOnly) {
    WriteSetting("LastFolder", "/somewhere");
    desktop.inputAnswers = {"png"};
    // An empty folder answer cancels the browser after the new extension has already been stored,
    // so LastFolder keeps its old value.
    desktop.folderAnswers = {""};
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(ReadSetting("Extension", "?"), "png");
    EXPECT_EQ(ReadSetting("LastFolder", "?"), "/somewhere");
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
    EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);
}

// Nothing is de-duplicated: a second import appends the same files again.
TEST_F(FolderImport, ImportingTwice_listsEachFileTwice) {
    desktop.inputAnswers = {"bmp", "bmp"};
    desktop.folderAnswers = {dir.path(), dir.path()};
    test::AddFolderButton(*form)->click();
    test::AddFolderButton(*form)->click();
    const QStringList once = Under(dir.path(), {"a.bmp", "sub/c.BMP"});
    EXPECT_EQ(test::FileList(*form)->Texts(), once + once);
}

TEST_F(FolderImport, BusyWhileWalking_andTheWindowKeepsAnswering) {
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path()};
    int pointerSeen = -1;
    // Runs only if the import lets the event loop run.
    QTimer::singleShot(0, form.get(), [&] { pointerSeen = form->mousePointer(); });
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(pointerSeen, MainWindow::kBusy);
    EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);
}

TEST_F(FolderImport, ListAlreadyHoldingEntries_importAppendsBehindThem) {
    test::FileList(*form)->Append("first");
    desktop.inputAnswers = {"txt"};
    desktop.folderAnswers = {dir.path()};
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), QStringList{"first"} + Under(dir.path(), {"b.txt"}));
}

TEST_F(FolderImport, ChosenFolderGoneBeforeTheWalk_reportedAtTheListing_pointerReset) {
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path() + "/gone"};
    test::AddFolderButton(*form)->click();
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.errorReports[0].startsWith("Path not found"));
    EXPECT_TRUE(desktop.errorReports[0].contains("PushButton3_Click at line 122"));
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
    EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);
}

// The first files found are shown at once: a drop and a run made meanwhile act on what the
// list shows at that moment, and the rest of the import comes behind them.
TEST_F(FolderImport, WhileImporting_dropAndRunTakeTheEntriesShownSoFar) {
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path()};
    bool acted = false;
    // On the first inserted row, this schedules a drop and a run for the import's next yield. The
    // flag stops later inserts from scheduling again.
    QObject::connect(test::FileList(*form)->model(), &QAbstractItemModel::rowsInserted, form.get(),
                     [&] {
                         if (acted) return;
                         acted = true;
                         // As the user would, at the import's next yield.
                         QTimer::singleShot(0, form.get(), [&] {
                             QMimeData dropped;
                             dropped.setUrls({QUrl::fromLocalFile(dir.path() + "/b.txt")});
                             // The dropped b.txt lands after a.bmp and ahead of sub/c.BMP, which
                             // the walk has not added yet, giving the order checked below.
                             test::ListEvents(*form).listDropped(dropped);
                             test::StartConvertingButton(*form)->click();
                         });
                     });
    test::AddFolderButton(*form)->click();

    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), {"a.bmp", "b.txt", "sub/c.BMP"}));
    // The run took the two entries shown (empty files, so both are named as not converted).
    ASSERT_EQ(desktop.messages.size(), 1);
    // The only message is the run's Done summary, which names a.bmp and b.txt but not c.BMP, added
    // after the run started.
    const QString done = desktop.messages[0];
    EXPECT_TRUE(done.startsWith("Done."));
    EXPECT_TRUE(done.contains(dir.path() + "/a.bmp\r\n"));
    EXPECT_TRUE(done.contains(dir.path() + "/b.txt\r\n"));
    EXPECT_FALSE(done.contains("c.BMP"));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A leading dot in the extension is not part of it: ".bmp" finds what "bmp" finds and is kept
// without its dot. An import that finds nothing says so; an answer of dots alone asks for an
// extension.
TEST_F(FolderImport, ExtensionWithADot_andImportsThatFindNothing) {
    // An empty subfolder, so that the * case finds nothing.
    ASSERT_TRUE(QDir(dir.path()).mkpath("empty"));
    const struct {
        const char* answer;
        const char* folder;  // relative to the fixture
        const char* stored;
        QStringList listed;  // relative to the fixture
        QString message;     // "%1": the chosen folder
    } cases[] = {
        {".bmp", "", "bmp", {"a.bmp", "sub/c.BMP"}, ""},
        {"..txt", "", "txt", {"b.txt"}, ""},
        {"png", "", "png", {}, "No files ending in .png were found in %1 or the folders below it."},
        {".png",
         "sub",
         "png",
         {},
         "No files ending in .png were found in %1 or the folders below it."},
        {"*", "empty", "*", {}, "No files were found in %1 or the folders below it."},
        {"..", "", "bmp", {}, "Please enter an extension, such as bmp, or * for all files."},
    };
    // Each case resets the stored extension, the list and the messages so that it stands on its
    // own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        WriteSetting("Extension", "bmp");
        test::FileList(*form)->clear();
        desktop.messages.clear();
        // An empty c.folder has a zero first character, which picks the fixture root; otherwise
        // the case's subfolder is used.
        const QString folder = c.folder[0] ? dir.path() + "/" + c.folder : dir.path();
        desktop.inputAnswers = {c.answer};
        desktop.folderAnswers = {folder};

        test::AddFolderButton(*form)->click();

        EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), c.listed));
        // For "..", the stored value stays bmp, as written before the case, because no extension
        // was given.
        EXPECT_EQ(ReadSetting("Extension", "?"), c.stored);
        // A case with no message expects none; otherwise it expects its message with %1 filled by
        // the chosen folder.
        EXPECT_EQ(desktop.messages,
                  c.message.isEmpty() ? QStringList() : QStringList{c.message.arg(folder)});
        EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);
    }
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(FolderImport, ButtonClick_runsTheImport) {
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path()};
    // click() returns only after the whole import has run, so the list can be checked right away.
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), Under(dir.path(), {"a.bmp", "sub/c.BMP"}));
}

}  // namespace
}  // namespace fw
