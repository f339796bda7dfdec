// Closing the window ends the program at once: the long loops that let the message loop run
// (a folder import, a dropped folder's expansion, the sample record's scrambling) end at the
// yield in which the window was closed, and nothing more is listed, stored, asked or reported.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "filelist/samples.h"
#include "support/fakedesktop.h"
#include "support/foldertree.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

class Closing : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(SettingsFilePath());
        test::MakeTree(dir.path(), {{"tree/a.bmp"},
                                    {"tree/one/b.bmp"},
                                    {"tree/one/deeper/c.bmp"},
                                    {"tree/two/d.bmp"},
                                    {"program/Samples/first.bmp"},
                                    {"program/Samples/second.bmp"}});
    }
    void TearDown() override { QFile::remove(SettingsFilePath()); }

    QString program() const { return dir.path() + "/program"; }

    // Closes every main window at the next run of the message loop, as the user's click on
    // the window's close button would be handled.
    static void CloseAtNextYield() {
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (qobject_cast<MainWindow*>(w)) w->close();
            }
        });
    }

    // Nothing was shown after the close.
    void expectNothingShown() const {
        EXPECT_TRUE(desktop.messages.isEmpty()) << desktop.messages.join("|").toStdString();
        EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.join("|").toStdString();
        EXPECT_TRUE(desktop.questions.isEmpty());
    }

    QTemporaryDir dir;
    test::FakeDesktop desktop;
};

TEST_F(Closing, duringAFolderImport_theWalkEndsAndNothingIsListed) {
    MainWindow form(desktop, program());
    form.show();
    desktop.inputAnswers = {"bmp"};
    desktop.folderAnswers = {dir.path() + "/tree"};
    CloseAtNextYield();
    test::AddFolderButton(form)->click();

    EXPECT_EQ(test::FileList(form)->Count(), 0);
    expectNothingShown();
}

TEST_F(Closing, duringADroppedFolder_theExpansionEnds) {
    MainWindow form(desktop, program());
    form.show();
    QMimeData dropped;
    dropped.setUrls({QUrl::fromLocalFile(dir.path() + "/tree"),
                     QUrl::fromLocalFile(dir.path() + "/tree/a.bmp")});
    CloseAtNextYield();
    test::ListEvents(form).listDropped(dropped);

    EXPECT_EQ(test::FileList(form)->Count(), 0);
    expectNothingShown();
}

TEST_F(Closing, whileLoadingTheSamples_nothingIsAddedAndNothingAsked) {
    {
        MainWindow first(desktop, program());  // records the two samples
    }
    ASSERT_FALSE(ReadSetting("Snapshot", "").isEmpty());
    MainWindow form(desktop, program());
    form.show();
    CloseAtNextYield();
    test::LoadSamplesButton(form)->click();

    EXPECT_EQ(test::FileList(form)->Count(), 0);
    expectNothingShown();
}

TEST_F(Closing, whileTheSampleRecordIsScrambled_nothingIsStored) {
    CloseAtNextYield();
    MainWindow form(desktop, program());

    EXPECT_EQ(ReadSetting("Snapshot", "<absent>"), "<absent>");
    expectNothingShown();
}

}  // namespace
}  // namespace fw
