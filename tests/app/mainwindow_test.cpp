/*
 * Checks the main window through a fake desktop that records error reports, messages, URLs it is
 * asked to open and answers for folder dialogs. Each test builds a MainWindow over a settings file
 * the fixture has reset, then inspects the window's controls and the stored settings. The tests
 * cover first-start defaults, restoring stored values, reporting bad values and failed start-up
 * steps, and storing every change. They also cover the browse and help buttons, the pointer over
 * each control, skin and cursor files beside the program, and the draw that may open the maker's
 * site.
 */
#include "app/mainwindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

#include "app/pointerfile.h"
#include "app/progressbar.h"
#include "app/startup.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/immutablefile.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

// Every test starts from a settings file holding only the "Snapshot" record, so a key reads
// "<absent>" until the window or the test writes it.
class MainWindowTest : public ::testing::Test {
  protected:
    // The file is removed first so no value left by an earlier test reaches the window being
    // built.
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        // The sample record is somebody else's business here.
        WriteSetting("Snapshot", "x");
    }

    // "<absent>" is the fallback, so a key the window never wrote can be told apart from one it
    // stored as an empty string.
    static QString stored(const QString& key) { return ReadSetting(key, "<absent>"); }

    // After the settings file could not be written: the store keeps what it could not write
    // and writes it with the next write that works; let it, then start afresh.
    static void forgetUnsavedSettings() {
        // Tests that block the settings file turn its path into a folder; removing that folder
        // lets the next write succeed.
        QDir().rmdir(SettingsFilePath());
        // This write flushes whatever the store was still holding from the failed session, and the
        // removal then throws all of it away, so the next test starts with nothing pending.
        WriteSetting("Snapshot", "x");
        QFile::remove(SettingsFilePath());
    }

    // The program's own folder, where tests put the help page, the skin and the pointer file; it
    // is deleted with the fixture.
    QTemporaryDir programFolder;
    // Shared by most tests; tests that build several windows use a local FakeDesktop instead, so
    // one window's reports do not mix with another's.
    test::FakeDesktop desktop;
};

TEST_F(MainWindowTest, FirstStartShowsTheDefaultsAndStoresThem) {
    // The fixture's "Snapshot" write left a file behind; removing it makes this a true first
    // start.
    QFile::remove(SettingsFilePath());
    // The test's home has no desktop folder: results go to the home folder.
    ASSERT_FALSE(QFileInfo::exists(QDir::home().filePath("Desktop")));
    // Constructing the window runs the whole start-up, including storing the defaults, so every
    // check below sees the finished state.
    MainWindow form(desktop, programFolder.path());

    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.join("\n").toStdString();
    EXPECT_EQ(form.windowTitle(), "Fennoway");
    EXPECT_EQ(test::QualitySlider(form)->value(), 85);
    EXPECT_EQ(test::QualityFrame(form)->title(), "Output JPG image quality: 85%");
    const QString homeFolder = QDir::homePath() + "/";
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), homeFolder);
    EXPECT_TRUE(test::SaveToFolderOption(form)->isChecked());
    EXPECT_FALSE(test::SaveBesideOriginalOption(form)->isChecked());
    EXPECT_TRUE(test::OutputFolderFrame(form)->isEnabled());
    EXPECT_EQ(test::FileList(form)->headerItem()->text(0), "BMP File(s)");
    EXPECT_EQ(test::FileList(form)->Count(), 0);
    EXPECT_EQ(test::ProgressBarOf(form)->caption(), "Progress Bar");

    // A first start stores the output folder and both options, but not the quality, which stays
    // absent until the slider is changed.
    EXPECT_EQ(stored("Output Folder"), homeFolder);
    EXPECT_EQ(stored("Option1"), "True");
    EXPECT_EQ(stored("Option2"), "False");
}

TEST_F(MainWindowTest, FirstStartWithADesktopFolderSavesThere) {
    QFile::remove(SettingsFilePath());
    // The window chooses its output folder only while it is being built, so the folder can be
    // removed again right after construction.
    ASSERT_TRUE(QDir::home().mkpath("Desktop"));
    MainWindow form(desktop, programFolder.path());
    // rmdir leaves a non-empty folder in place, so only an empty Desktop folder made by this test
    // is removed.
    QDir::home().rmdir("Desktop");

    const QString desktopFolder = QDir::home().filePath("Desktop") + "/";
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), desktopFolder);
    EXPECT_EQ(stored("Output Folder"), desktopFolder);
}

TEST_F(MainWindowTest, StoredValuesAreRestored) {
    WriteSetting("Slider1", "40");
    WriteSetting("Output Folder", "/srv/out");
    WriteSetting("Option1", "False");
    WriteSetting("Option2", "True");
    MainWindow form(desktop, programFolder.path());

    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_EQ(test::QualitySlider(form)->value(), 40);
    EXPECT_EQ(test::QualityFrame(form)->title(), "Output JPG image quality: 40%");
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), "/srv/out");
    EXPECT_FALSE(test::SaveToFolderOption(form)->isChecked());
    EXPECT_TRUE(test::SaveBesideOriginalOption(form)->isChecked());
    // With Option2 stored as "True", the output-folder frame, edit box and browse button are all
    // disabled.
    EXPECT_FALSE(test::OutputFolderFrame(form)->isEnabled());
    EXPECT_FALSE(test::OutputFolderEdit(form)->isEnabled());
    EXPECT_FALSE(test::BrowseOutputButton(form)->isEnabled());
}

TEST_F(MainWindowTest, BadStoredValuesAreReportedAndTheStartUpCarriesOn) {
    const struct {
        const char* key;
        const char* value;
        int line;
    } cases[] = {{"Slider1", "abc", 128}, {"Slider1", "250", 128}, {"Option1", "maybe", 138}};
    for (const auto& c : cases) {
        // Calling SetUp again resets the file for each case, so a bad value from one case never
        // reaches the next window.
        SetUp();
        WriteSetting(c.key, c.value);
        test::FakeDesktop local;
        // A fresh FakeDesktop per case makes the count of one report apply to this window alone.
        MainWindow form(local, programFolder.path());

        ASSERT_EQ(local.errorReports.size(), 1) << c.key << "=" << c.value;
        EXPECT_TRUE(local.errorReports[0].contains(
            QString("in Brackwell2021/08/31.Form1.Form_Load at line %1\r\r").arg(c.line)));
        // The control keeps its design state; the later steps still ran.
        EXPECT_EQ(test::QualitySlider(form)->value(), 85);
        // The title still shows 85, so the failed step left the caption untouched too.
        EXPECT_EQ(test::QualityFrame(form)->title(), "Output JPG image quality: 85%");
        EXPECT_TRUE(test::SaveToFolderOption(form)->isChecked());
        EXPECT_FALSE(test::OutputFolderEdit(form)->text().isEmpty());
    }
    SetUp();
    WriteSetting("Slider1", "abc");
    test::FakeDesktop local;
    MainWindow form(local, programFolder.path());
    // value(0) yields an empty string when nothing was reported, so the check fails instead of
    // indexing out of range.
    EXPECT_TRUE(local.errorReports.value(0).startsWith("Type mismatch\r\n"));
}

TEST_F(MainWindowTest, NeitherOptionStoredSelectedLeavesBothClear) {
    // "0" is neither "True" nor "False"; the window then checks neither option and disables the
    // folder frame.
    WriteSetting("Option1", "0");
    WriteSetting("Option2", "0");
    MainWindow form(desktop, programFolder.path());
    EXPECT_FALSE(test::SaveToFolderOption(form)->isChecked());
    EXPECT_FALSE(test::SaveBesideOriginalOption(form)->isChecked());
    EXPECT_FALSE(test::OutputFolderFrame(form)->isEnabled());
}

TEST_F(MainWindowTest, KeysTypedBeforeAnyClickGoToTheListNotTheOutputFolder) {
    MainWindow form(desktop, programFolder.path());
    const QString folder = test::OutputFolderEdit(form)->text();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The file list holds focus at start, so typed keys go to it.
    EXPECT_EQ(QApplication::focusWidget(), test::FileList(form));

    // Through the window, as the window system hands keys to the focused control.
    for (char key : {'x', 'y', '/', 'z'}) QTest::keyClick(form.windowHandle(), key);
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), folder);
    // The stored folder is unchanged as well, so the keys did not even write the setting.
    EXPECT_EQ(stored("Output Folder"), folder);
}

TEST_F(MainWindowTest, OutputOptionsStoreEveryChange) {
    MainWindow form(desktop, programFolder.path());

    // Choosing "beside the original" stores both options at once and disables the folder edit box
    // and browse button.
    QTest::mouseClick(test::SaveBesideOriginalOption(form), Qt::LeftButton);
    EXPECT_EQ(stored("Option1"), "False");
    EXPECT_EQ(stored("Option2"), "True");
    EXPECT_FALSE(test::OutputFolderEdit(form)->isEnabled());
    EXPECT_FALSE(test::BrowseOutputButton(form)->isEnabled());
    const QString kept = test::OutputFolderEdit(form)->text();
    QTest::mouseClick(test::SaveToFolderOption(form), Qt::LeftButton);
    EXPECT_EQ(stored("Option1"), "True");
    EXPECT_TRUE(test::OutputFolderEdit(form)->isEnabled());
    // The folder text survives being disabled and enabled again.
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), kept);

    test::QualitySlider(form)->setValue(100);
    EXPECT_EQ(test::QualityFrame(form)->title(), "Output JPG image quality: 100%");
    EXPECT_EQ(stored("Slider1"), "100");
    test::QualitySlider(form)->setFocus();
    QTest::keyClick(test::QualitySlider(form), Qt::Key_Left);
    // One left-arrow step lowers the quality by 1, from 100 to 99, and stores it at once.
    EXPECT_EQ(stored("Slider1"), "99");
    QTest::keyClick(test::QualitySlider(form), Qt::Key_PageDown);
    // A page step is 5: PageDown from 99 gives 94.
    EXPECT_EQ(test::QualitySlider(form)->value(), 94);

    test::OutputFolderEdit(form)->clear();
    // Each typed character is stored as it arrives, so the final stored value is the whole text
    // "/ab".
    QTest::keyClicks(test::OutputFolderEdit(form), "/ab");
    EXPECT_EQ(stored("Output Folder"), "/ab");
}

// Dragging the thumb updates the caption as it goes and stores the quality once, when the
// thumb is let go, not at every step of the way.
TEST_F(MainWindowTest, DraggingTheQualityThumbStoresOnceWhenItIsLetGo) {
    MainWindow form(desktop, programFolder.path());
    QSlider* slider = test::QualitySlider(form);
    // Nothing has stored the quality yet, so any value found after the drag was written by the
    // drag itself.
    ASSERT_EQ(stored("Slider1"), "<absent>");
    // The file's time is taken before the drag to show that no write happened during it.
    const QDateTime before = QFileInfo(SettingsFilePath()).lastModified();

    // With the slider held down, each position change only updates the caption; the value is
    // stored when the slider is released.
    slider->setSliderDown(true);
    for (int value = 84; value >= 60; --value) {
        slider->setSliderPosition(value);
        EXPECT_EQ(test::QualityFrame(form)->title(),
                  QString("Output JPG image quality: %1%").arg(value));
    }
    EXPECT_EQ(stored("Slider1"), "<absent>");
    EXPECT_EQ(QFileInfo(SettingsFilePath()).lastModified(), before);
    slider->setSliderDown(false);
    // Releasing the thumb at 60 stores that one value.
    EXPECT_EQ(stored("Slider1"), "60");

    // Each key or page step is stored at once.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_PageUp);
    // PageUp from 60 gives 65, stored at once without any press and release.
    EXPECT_EQ(stored("Slider1"), "65");
    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_TRUE(desktop.messages.isEmpty());
}

// Settings that cannot be written are told once per session, in a plain message that names
// the cause; typing, sliding and clicking on stay silent, and the window works on.
TEST_F(MainWindowTest, SettingsThatCannotBeWrittenAreToldOncePerSession) {
    QFile::remove(SettingsFilePath());
    // A folder at the settings path makes every write to the settings fail.
    ASSERT_TRUE(QDir().mkpath(SettingsFilePath()));
    {
        MainWindow form(desktop, programFolder.path());
        QTest::keyClicks(test::OutputFolderEdit(form), "abc");
        test::QualitySlider(form)->setFocus();
        QTest::keyClick(test::QualitySlider(form), Qt::Key_Left);
        QTest::mouseClick(test::SaveBesideOriginalOption(form), Qt::LeftButton);
        // The caption and controls still follow the user even though nothing can be saved.
        EXPECT_EQ(test::QualityFrame(form)->title(), "Output JPG image quality: 84%");
        EXPECT_FALSE(test::OutputFolderEdit(form)->isEnabled());
    }
    ASSERT_EQ(desktop.messages.size(), 1) << desktop.messages.join("|").toStdString();
    EXPECT_EQ(desktop.messages[0],
              "The settings cannot be saved in " + SettingsFilePath() +
                  ": it is not a file.\r\rFennoway goes on working, but what you choose now will "
                  "be forgotten when it ends.");
    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.join("|").toStdString();
    // The pending values would otherwise be written by a later test's first successful write.
    forgetUnsavedSettings();
}

TEST_F(MainWindowTest, AMalformedLineInTheSettingsFileIsNotReported) {
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    // Appends a broken section header and a line without "=" after the fixture's valid record.
    file.write("[broken\nno equals sign\n");
    file.close();
    MainWindow form(desktop, programFolder.path());
    test::QualitySlider(form)->setValue(70);

    EXPECT_TRUE(desktop.messages.isEmpty()) << desktop.messages.join("|").toStdString();
    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_EQ(stored("Slider1"), "70");
    // Writing a new value kept the existing "Snapshot" record, so the broken lines did not cost
    // the rest of the file.
    EXPECT_EQ(stored("Snapshot"), "x");
}

// A handler that a start-up step triggers fails into that step: the report names the step's
// line. Here the output-folder box's handler, triggered by step 136, fails while it tells that
// the settings (readable, but not writable) are not kept.
TEST_F(MainWindowTest, AFailureOfAHandlerTheStartUpTriggersIsReportedAtItsStep) {
    {
        // Makes the settings file readable but not writable; the lock is released when this block
        // ends, before forgetUnsavedSettings runs.
        const test::ImmutableFile locked(SettingsFilePath());
        if (!locked.made()) GTEST_SKIP() << "no immutable files on this file system";
        bool failed = false;
        // Only the first message shown throws; the flag lets any later message pass.
        desktop.whileShown = [&] {
            if (failed) return;
            failed = true;
            throw std::runtime_error("the message could not be shown");
        };
        MainWindow form(desktop, programFolder.path());

        // The exception is turned into exactly one error report naming the start-up step that set
        // off the handler.
        ASSERT_EQ(desktop.errorReports.size(), 1);
        EXPECT_TRUE(desktop.errorReports[0].startsWith(
            "the message could not be shown\r\nin Brackwell2021/08/31.Form1.Form_Load at line "
            "136\r\r"));
        // The later steps ran.
        EXPECT_TRUE(test::SaveToFolderOption(form)->isChecked());
        EXPECT_TRUE(test::OutputFolderFrame(form)->isEnabled());
    }
    // Values that could not be written while the file was locked are cleared here so they do not
    // reach later tests.
    forgetUnsavedSettings();
}

TEST_F(MainWindowTest, BrowseButtonPutsTheChosenFolderWithASeparator) {
    MainWindow form(desktop, programFolder.path());
    const QString before = test::OutputFolderEdit(form)->text();

    // An empty answer stands for a cancelled folder dialog.
    desktop.folderAnswers = {""};
    test::BrowseOutputButton(form)->click();  // cancelled: nothing changes
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), before);
    EXPECT_EQ(stored("LastFolderDot"), "<absent>");

    desktop.folderAnswers = {"/srv/pics"};
    test::BrowseOutputButton(form)->click();
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), "/srv/pics/");
    // The chosen folder is stored without a separator, while the edit box and "Output Folder" get
    // one added.
    EXPECT_EQ(stored("LastFolderDot"), "/srv/pics");
    EXPECT_EQ(stored("Output Folder"), "/srv/pics/");

    desktop.folderAnswers = {"/"};
    test::BrowseOutputButton(form)->click();
    // A folder that already ends in a separator gets no second one.
    EXPECT_EQ(test::OutputFolderEdit(form)->text(), "/");
    EXPECT_EQ(desktop.folderPrompts.last(), "Please select folder:");
    // The first two dialogs open with an empty start folder, because the cancel stored nothing;
    // the third opens at the folder chosen before.
    EXPECT_EQ(desktop.folderInitials, QStringList({"", "", "/srv/pics"}));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// Without a maker's web site (the default build), "Help" hands the desktop the help page
// beside the program as a file: URL; with one, the site's help page.
TEST_F(MainWindowTest, HelpOpensTheLocalPageOrTheMakersPage) {
    const QString page = programFolder.filePath("help/index.html");
    auto writePage = [&] {
        ASSERT_TRUE(QDir(programFolder.path()).mkpath("help"));
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<html></html>");
    };
    const struct {
        const char* scenario;
        const char* makerHost;
        bool pagePresent;
        // An empty expected URL selects the error-report branch below.
        QString opened;  // empty: nothing opened, the error report instead
    } cases[] = {
        {"local page", "", true, QUrl::fromLocalFile(page).toString()},
        {"local page missing", "", false, QString()},
        {"maker's site", "www.example.test", false, "http://www.example.test/fennowaytool/help/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        QFile::remove(page);
        if (c.pagePresent) writePage();
        test::FakeDesktop local;
        MainWindowConfig config;
        config.makerHost = c.makerHost;
        MainWindow form(local, programFolder.path(), std::move(config));
        // Any URL opened while the window was being built is cleared, so only what the Help click
        // opens is counted.
        local.openedUrls.clear();

        QTest::mouseClick(test::HelpButton(form), Qt::LeftButton);
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(local.openedUrls.isEmpty());
            ASSERT_EQ(local.errorReports.size(), 1);
            EXPECT_TRUE(local.errorReports[0].startsWith("File not found\r\n"));
            // The missing page is reported at the button's own step, not at any start-up step.
            EXPECT_TRUE(local.errorReports[0].contains(
                "in Brackwell2021/08/31.Form1.PushButton4_Click at line 100"));
        } else {
            ASSERT_EQ(local.openedUrls.size(), 1);
            EXPECT_EQ(local.openedUrls[0].toString(), c.opened);
            EXPECT_TRUE(local.errorReports.isEmpty());
        }
    }
}

TEST_F(MainWindowTest, TheBuildPutsTheHelpPageBesideTheProgram) {
    // Reads the page from the build folder, where the build places it beside the program.
    const QString page = LocalHelpPage(QStringLiteral(FENNOWAY_BUILD_DIR));
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << page.toStdString();
    const QString text = QString::fromUtf8(file.readAll());
    // It speaks of the window, drag and drop, the settings file and the command line.
    for (const char* topic : {"Start Converting", "drag", "Quillmark.ini", "fennoway-cli",
                              "Add All File(s) In Folder", "Open With", "Alt+Up", "Ctrl+Q"}) {
        EXPECT_TRUE(text.contains(topic)) << topic;
    }
}

// A bitmap pointer file is not needed here; the test checks only which pointer kind the window
// records.
TEST_F(MainWindowTest, PointerFollowsTheMouseUnlessBusy) {
    MainWindow form(desktop, programFolder.path());
    auto moveOver = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    };
    moveOver(test::AddFilesButton(form));
    // Buttons get the custom pointer; frames and the bare window get the default one.
    EXPECT_EQ(form.mousePointer(), MainWindow::kCustom);
    moveOver(test::SaveOptionFrame(form));
    EXPECT_EQ(form.mousePointer(), MainWindow::kDefault);
    moveOver(test::BrowseOutputButton(form));
    EXPECT_EQ(form.mousePointer(), MainWindow::kCustom);
    moveOver(&form);
    EXPECT_EQ(form.mousePointer(), MainWindow::kDefault);
    // Once busy, mouse moves over buttons, options or the window no longer change the pointer.
    form.setMousePointer(MainWindow::kBusy);
    moveOver(test::StartConvertingButton(form));
    moveOver(test::SaveToFolderOption(form));
    moveOver(&form);
    EXPECT_EQ(form.mousePointer(), MainWindow::kBusy);
}

TEST_F(MainWindowTest, SkinAndPointerFilesBesideTheProgram) {
    // The skin file goes in the x subfolder and the pointer file in the program folder itself.
    QDir(programFolder.path()).mkpath("x");
    QFile skin(programFolder.filePath("x/o.cjs"));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    skin.write("QPushButton { color: #123456; }");
    skin.close();
    QFile hand(programFolder.filePath("HAND-M.CUR"));
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    hand.write("not a cursor");
    hand.close();

    MainWindow form(desktop, programFolder.path());
    // The skin's text becomes the window's style sheet.
    EXPECT_TRUE(form.styleSheet().contains("#123456"));
    // A broken pointer file is reported and the start-up goes on.
    ASSERT_EQ(desktop.errorReports.size(), 1);
    // The unreadable pointer file produces one report naming its step; the slider still at 85
    // shows the start-up carried on.
    EXPECT_TRUE(desktop.errorReports[0].contains("at line 106\r\r"));
    EXPECT_EQ(test::QualitySlider(form)->value(), 85);
}

// A cursor file of one square picture of `size` pixels with the given hotspot.
QByteArray CursorFile(int size, QPoint hotspot) {
    // Builds a 40-byte bitmap header whose height is twice the size, as cursor images hold a
    // colour picture followed by a mask.
    QByteArray image;
    QDataStream out(&image, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(40) << qint32(size) << qint32(2 * size) << quint16(1) << quint16(32)
        << quint32(0) << quint32(0) << qint32(0) << qint32(0) << quint32(0) << quint32(0);
    // size*size pixels of 32 bits each make up the colour picture.
    for (int i = 0; i < size * size; ++i) out << quint32(0xff0000ff);
    // Each mask row is padded to whole 32-bit words: a 32-pixel row takes (32+31)/32*4 = 4 bytes,
    // so 32 rows take 128 bytes of zeros.
    for (int i = 0; i < size * ((size + 31) / 32 * 4); ++i) out << quint8(0);
    QByteArray file;
    QDataStream head(&file, QIODevice::WriteOnly);
    head.setByteOrder(QDataStream::LittleEndian);
    // A 6-byte file header plus one 16-byte entry puts the image at offset 22; the entry holds the
    // size, the hotspot and the image's length.
    head << quint16(0) << quint16(2) << quint16(1) << quint8(size) << quint8(size) << quint8(0)
         << quint8(0) << quint16(hotspot.x()) << quint16(hotspot.y()) << quint32(image.size())
         << quint32(22);
    return file + image;
}

TEST_F(MainWindowTest, TheHandPointsWithTheHotspotWrittenInItsFile) {
    QFile hand(programFolder.filePath("HAND-M.CUR"));
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    // A well-formed 32-pixel cursor with its hotspot at (5, 9).
    hand.write(CursorFile(32, QPoint(5, 9)));
    hand.close();
    MainWindow form(desktop, programFolder.path());
    ASSERT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.join("|").toStdString();

    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2),
                     test::AddFilesButton(form)->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(test::AddFilesButton(form), &move);
    ASSERT_EQ(form.mousePointer(), MainWindow::kCustom);
    // A pointer built from the file's picture is a bitmap cursor and keeps the hotspot read from
    // the file.
    EXPECT_EQ(form.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(form.cursor().hotSpot(), QPoint(5, 9));

    // A 48-pixel picture with its hotspot on the right edge, at x = 47, still reads back as (47,
    // 0).
    EXPECT_EQ(CursorFileHotspot(CursorFile(48, QPoint(47, 0))), QPoint(47, 0));
    // An icon file (type 1) holds no hotspot.
    QByteArray icon = CursorFile(32, QPoint(5, 9));
    // Byte 2 is the low byte of the file type; setting it to 1 turns the cursor file into an icon
    // file.
    icon[2] = 1;
    EXPECT_EQ(CursorFileHotspot(icon), std::nullopt);
    // Five bytes cannot hold the file header, so no hotspot is read.
    EXPECT_EQ(CursorFileHotspot("short"), std::nullopt);
}

// A control that cannot be used offers no hand: the browse button while the results go
// beside the originals.
TEST_F(MainWindowTest, NoHandOverADisabledControl) {
    MainWindow form(desktop, programFolder.path());
    auto moveOver = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    };
    QTest::mouseClick(test::SaveBesideOriginalOption(form), Qt::LeftButton);
    // Choosing "beside the original" disables the browse button before the mouse is moved over it.
    ASSERT_FALSE(test::BrowseOutputButton(form)->isEnabled());
    moveOver(test::AddFilesButton(form));
    // The add-files button confirms that the custom pointer is in use before the disabled button
    // is tested.
    ASSERT_EQ(form.mousePointer(), MainWindow::kCustom);
    moveOver(test::BrowseOutputButton(form));
    EXPECT_EQ(form.mousePointer(), MainWindow::kDefault);

    QTest::mouseClick(test::SaveToFolderOption(form), Qt::LeftButton);
    moveOver(test::BrowseOutputButton(form));
    // Enabled again, the browse button gets the custom pointer back.
    EXPECT_EQ(form.mousePointer(), MainWindow::kCustom);
}

TEST(MakerSiteTest, OpensTheHomePageOnlyWhenTheDrawIsSevenAndThereIsASite) {
    unsigned seven = 0, other = 0;
    bool foundSeven = false, foundOther = false;
    // Seeds are tried in order until one draw of seven and one other draw have been found.
    for (unsigned seed = 0; seed < 86400 && !(foundSeven && foundOther); ++seed) {
        const int draw = DrawOneToHundred(seed);
        // Every draw tried, not only the two kept, must fall between 1 and 100.
        ASSERT_GE(draw, 1);
        ASSERT_LE(draw, 100);
        if (draw == 7 && !foundSeven) seven = seed, foundSeven = true;
        if (draw != 7 && !foundOther) other = seed, foundOther = true;
    }
    // Without both seeds the checks below would test nothing.
    ASSERT_TRUE(foundSeven && foundOther);

    test::FakeDesktop desktop;
    // With a site but a draw other than seven, nothing is opened.
    MaybeOpenMakerSite(desktop, "www.example.test", other);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    // Without a maker's web site there is nothing to visit.
    MaybeOpenMakerSite(desktop, "", seven);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    MaybeOpenMakerSite(desktop, "www.example.test", seven);
    ASSERT_EQ(desktop.openedUrls.size(), 1);
    // The host alone becomes an http URL for the site's home page.
    EXPECT_EQ(desktop.openedUrls[0].toString(), "http://www.example.test/");
}

}  // namespace
}  // namespace fw
