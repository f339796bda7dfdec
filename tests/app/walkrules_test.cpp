// The folder-walk rules through the window: "Add All File(s) In Folder" and a dropped folder.
#include "support/walkrules.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

class WindowWalkRules : public ::testing::TestWithParam<test::WalkRuleCase> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
        tree = dir.path() + "/tree";
        test::MakeTree(tree, GetParam().tree);
        form = std::make_unique<MainWindow>(desktop, dir.path() + "/program");
    }

    test::TemporaryDir dir;
    QString tree;
    test::FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
};

TEST_P(WindowWalkRules, AddAllFilesInFolder) {
    const test::WalkRuleCase& c = GetParam();
    desktop.inputAnswers.push_back(c.extension());
    desktop.folderAnswers.push_back(tree);
    test::AddFolderButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), test::Under(tree, c.expected));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A dropped folder takes every file: the cases whose pattern takes every file of the tree.
class DropWalkRules : public WindowWalkRules {};

std::vector<test::WalkRuleCase> DropCases() {
    std::vector<test::WalkRuleCase> cases = test::WalkRuleCases();
    std::erase_if(cases, [](const test::WalkRuleCase& c) { return !c.appliesToADrop(); });
    return cases;
}

TEST_P(DropWalkRules, DroppedFolder) {
    const test::WalkRuleCase& c = GetParam();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(tree)});
    test::ListEvents(*form).listDropped(data);
    EXPECT_EQ(test::FileList(*form)->Texts(), test::Under(tree, c.expected));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A folder named on the command line is taken as a dropped one.
TEST_P(DropWalkRules, FolderNamedOnTheCommandLine) {
    const test::WalkRuleCase& c = GetParam();
    form->openPaths({tree});
    EXPECT_EQ(test::FileList(*form)->Texts(), test::Under(tree, c.expected));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Trees, WindowWalkRules, ::testing::ValuesIn(test::WalkRuleCases()),
                         test::WalkRuleCaseName);
INSTANTIATE_TEST_SUITE_P(Trees, DropWalkRules, ::testing::ValuesIn(DropCases()),
                         test::WalkRuleCaseName);

}  // namespace
}  // namespace fw
