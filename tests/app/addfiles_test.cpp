// "Add BMP File(s)": what the dialog's answer puts into the list.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

// The exact text expected from the fake desktop, with its two carriage returns as the paragraph
// break.
const QString kTooMany = QStringLiteral(
    "You've selected too many files to add.\r\rPlease try adding via the \"Add All\" button.");

class AddFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts without a settings file left behind by an earlier one.
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
    }

    // A fresh temporary folder per test, given to MainWindow as its program folder.
    QTemporaryDir programFolder;
};

// The cases show that a single chosen path is listed untouched, while with several paths the
// doubled separators are collapsed.
TEST_F(AddFilesTest, ChosenFilesAreListedInTheDialogsOrder) {
    const struct {
        const char* scenario;
        QStringList chosen;
        QStringList listed;
    } cases[] = {
        {"threeFilesFromOneFolder",
         {"/pics/c.bmp", "/pics/a.bmp", "/pics/b.bmp"},
         {"/pics/c.bmp", "/pics/a.bmp", "/pics/b.bmp"}},
        {"twoFilesInTheRoot_oneSeparatorEach", {"/x.bmp", "/y.bmp"}, {"/x.bmp", "/y.bmp"}},
        {"oneFile_pathKeptExactlyAsGiven",
         {"/pics//odd/./Name With Spaces.BMP"},
         {"/pics//odd/./Name With Spaces.BMP"}},
        {"severalFiles_doubledSeparatorsCollapsed",
         {"/pics//a.bmp", "/pics//b.bmp"},
         {"/pics/a.bmp", "/pics/b.bmp"}},
        {"filesFromDifferentFolders_eachKeepsItsOwn",
         {"/a/x.bmp", "/b/deeper/y.bmp", "/a/z.bmp", "/w.bmp"},
         {"/a/x.bmp", "/b/deeper/y.bmp", "/a/z.bmp", "/w.bmp"}},
        {"unicodeNames",
         {"/bilder/kävely.bmp", "/bilder/日本.bmp"},
         {"/bilder/kävely.bmp", "/bilder/日本.bmp"}},
        {"cancel_nothingAdded", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // A fresh desktop and window per case, so that answers, titles and messages from one case
        // cannot leak into the next.
        test::FakeDesktop desktop;
        MainWindow form(desktop, programFolder.path());
        // The queued list is what the fake dialog returns on its next opening; an empty list
        // stands for Cancel, as the last case shows.
        desktop.openFileAnswers.push_back(c.chosen);

        test::AddFilesButton(form)->click();

        EXPECT_EQ(test::FileList(form)->Texts(), c.listed);
        // Each click opens the dialog once, with this title and only the bitmap filter.
        EXPECT_EQ(desktop.openFileTitles,
                  QStringList{"Add File(s) - Hold Ctrl or Shift to select multiple files"});
        EXPECT_EQ(desktop.openFileFilters, QStringList{"Bitmap Files (*.bmp)"});
        EXPECT_TRUE(desktop.messages.isEmpty()) << desktop.messages.join("|").toStdString();
        EXPECT_TRUE(desktop.errorReports.isEmpty());
    }
}

// The list keeps duplicates: adding a.bmp a second time lists it twice rather than skipping it.
TEST_F(AddFilesTest, FilesAlreadyListedAreAddedAgain) {
    test::FakeDesktop desktop;
    MainWindow form(desktop, programFolder.path());
    desktop.openFileAnswers.push_back({"/pics/a.bmp"});
    desktop.openFileAnswers.push_back({"/pics/a.bmp", "/pics/b.bmp"});

    test::AddFilesButton(form)->click();
    test::AddFilesButton(form)->click();

    EXPECT_EQ(test::FileList(form)->Texts(),
              (QStringList{"/pics/a.bmp", "/pics/a.bmp", "/pics/b.bmp"}));
}

// The dialog's answer, as one text, is the folder, a NUL and a name per file, and two closing
// NULs; it must fit into 30000 characters.
QStringList Selection(int folderLength, int files, int nameLength) {
    // The folder is "/" plus folderLength - 1 letters, so its length is exactly folderLength.
    const QString folder = "/" + QString(folderLength - 1, u'f');
    QStringList chosen;
    for (int i = 0; i < files; ++i) {
        // Each name is its index zero-padded to nameLength - 4 digits plus ".bmp", so every name
        // is exactly nameLength long; with 99, that is 95 digits.
        QString name = QString::number(i).rightJustified(nameLength - 4, u'0') + ".bmp";
        chosen << folder + "/" + name;
    }
    return chosen;
}

// With a 99-character folder the same selection needs 30001 characters, one over; 1000 names of 60
// characters under a 40-character folder need 61042. A single path of 29999 characters fits, and
// one of 30000 does not.
TEST_F(AddFilesTest, ASelectionOverTheNameBufferAddsNothingAndSaysSo) {
    // 98 + 299 * (1 + 99) + 2 = 30000 characters: the largest selection that fits.
    const struct {
        const char* scenario;
        QStringList chosen;
        bool fits;
    } cases[] = {
        {"exactlyFull", Selection(98, 299, 99), true},
        {"oneCharacterOver", Selection(99, 299, 99), false},
        {"manyFilesFarOver", Selection(40, 1000, 60), false},
        {"oneVeryLongPathFits", {"/" + QString(29998, u'p')}, true},
        {"oneVeryLongPathOver", {"/" + QString(29999, u'p')}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        test::FakeDesktop desktop;
        MainWindow form(desktop, programFolder.path());
        // A file listed beforehand shows that a refused selection leaves the list as it was
        // instead of clearing it.
        test::FileList(form)->Append("/listed/before.bmp");
        desktop.openFileAnswers.push_back(c.chosen);

        test::AddFilesButton(form)->click();

        // Too large a selection is reported to the user as a message, never as an error report.
        EXPECT_TRUE(desktop.errorReports.isEmpty());
        if (c.fits) {
            EXPECT_TRUE(desktop.messages.isEmpty());
            EXPECT_EQ(test::FileList(form)->Texts(), QStringList{"/listed/before.bmp"} + c.chosen);
        } else {
            EXPECT_EQ(desktop.messages, QStringList{kTooMany});
            EXPECT_EQ(test::FileList(form)->Texts(), QStringList{"/listed/before.bmp"});
        }
    }
}

}  // namespace
}  // namespace fw
