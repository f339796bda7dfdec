/*
 * Tests Form1's start-up and its controls against a fake desktop, with the settings file removed
 * before each test. A start reads the stored slider, output folder and two options, and on a first
 * start it stores the defaults for the folder and options. Each bad stored value is reported
 * through the guarded handler without stopping the rest of the start. Other tests cover the layout
 * in twips at 96 dpi, the storing of each option, slider and folder change at once, and the browse
 * and help buttons. They also cover pointers per control, files read from the program folder, and
 * the draw that may open the home page.
 */
#include "app/form1.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

#include "app/progressbar.h"
#include "app/settings.h"
#include "common/apptitle.h"
#include "common/startup.h"
#include "support/fakedesktop.h"

namespace fw {
namespace {

class Form1Test : public ::testing::Test {
  protected:
    // The bad-values test calls this again by hand for each case, to get a fresh settings file.
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        // The sample record is somebody else's business here.
        WriteSetting("Snapshot", "x");
    }

    // <absent> marks a key that was never written, so it cannot be mistaken for an empty value.
    static QString stored(const QString& key) { return ReadSetting(key, "<absent>"); }

    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
};

TEST_F(Form1Test, FirstStartShowsTheDefaultsAndStoresThem) {
    QFile::remove(SettingsFilePath());
    Form1 form(desktop, programFolder.path());

    // The reports are joined into the failure text so that a failing check shows them.
    EXPECT_TRUE(desktop.errorReports.isEmpty()) << desktop.errorReports.join("\n").toStdString();
    EXPECT_EQ(form.windowTitle(), "Fennoway");
    EXPECT_EQ(form.Slider1->value(), 85);
    EXPECT_EQ(form.Frame1->title(), "Output JPG image quality: 85%");
    // The default output folder is the desktop folder with a trailing separator.
    const QString desktopFolder =
        QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + "/";
    EXPECT_EQ(form.Text1->text(), desktopFolder);
    EXPECT_TRUE(form.Option1->isChecked());
    EXPECT_FALSE(form.Option2->isChecked());
    EXPECT_TRUE(form.Frame2->isEnabled());
    EXPECT_EQ(form.ListView1->headerItem()->text(0), "BMP File(s)");
    EXPECT_EQ(form.ListView1->Count(), 0);
    EXPECT_EQ(form.ProgressBar1->caption(), "Progress Bar");

    EXPECT_EQ(stored("Output Folder"), desktopFolder);
    // Options are stored as the strings True and False.
    EXPECT_EQ(stored("Option1"), "True");
    EXPECT_EQ(stored("Option2"), "False");
}

TEST_F(Form1Test, StoredValuesAreRestored) {
    WriteSetting("Slider1", "40");
    WriteSetting("Output Folder", "/srv/out");
    WriteSetting("Option1", "False");
    WriteSetting("Option2", "True");
    Form1 form(desktop, programFolder.path());

    EXPECT_TRUE(desktop.errorReports.isEmpty());
    EXPECT_EQ(form.Slider1->value(), 40);
    EXPECT_EQ(form.Frame1->title(), "Output JPG image quality: 40%");
    EXPECT_EQ(form.Text1->text(), "/srv/out");
    EXPECT_FALSE(form.Option1->isChecked());
    EXPECT_TRUE(form.Option2->isChecked());
    // With Option2 chosen, Frame2, the folder box and the browse button are all disabled.
    EXPECT_FALSE(form.Frame2->isEnabled());
    EXPECT_FALSE(form.Text1->isEnabled());
    EXPECT_FALSE(form.PushButton7->isEnabled());
}

TEST_F(Form1Test, BadStoredValuesAreReportedAndTheStartUpCarriesOn) {
    const struct {
        const char* key;
        const char* value;
        int line;
    } cases[] = {{"Slider1", "abc", 128}, {"Slider1", "250", 128}, {"Option1", "maybe", 138}};
    for (const auto& c : cases) {
        SetUp();
        WriteSetting(c.key, c.value);
        test::FakeDesktop local;
        // Each case has its own desktop, so the reports from earlier cases do not add up.
        Form1 form(local, programFolder.path());

        ASSERT_EQ(local.errorReports.size(), 1) << c.key << "=" << c.value;
        EXPECT_TRUE(local.errorReports[0].contains(
            QString("in Brackwell2021/08/31.Form1.Form_Load at line %1\r\r").arg(c.line)));
        // The control keeps its design state; the later steps still ran.
        EXPECT_EQ(form.Slider1->value(), 85);
        EXPECT_EQ(form.Frame1->title(), "Output JPG image quality: 85%");
        EXPECT_TRUE(form.Option1->isChecked());
        EXPECT_FALSE(form.Text1->text().isEmpty());
    }
    SetUp();
    WriteSetting("Slider1", "abc");
    test::FakeDesktop local;
    Form1 form(local, programFolder.path());
    // A slider value that is not a number is reported as a type mismatch.
    EXPECT_TRUE(local.errorReports.value(0).startsWith("Type mismatch\r\n"));
}

TEST_F(Form1Test, NeitherOptionStoredSelectedLeavesBothClear) {
    // 0 reads as false for both options, so neither is checked and Frame2 stays disabled.
    WriteSetting("Option1", "0");
    WriteSetting("Option2", "0");
    Form1 form(desktop, programFolder.path());
    EXPECT_FALSE(form.Option1->isChecked());
    EXPECT_FALSE(form.Option2->isChecked());
    EXPECT_FALSE(form.Frame2->isEnabled());
}

TEST_F(Form1Test, ClientAreaAndControlsFollowTheLayoutAt96Dpi) {
    Form1 form(desktop, programFolder.path());
    // The expected positions are in twips at 15 per pixel, which holds only at 96 dpi.
    if (form.logicalDpiY() != 96) GTEST_SKIP() << "screen is not at 96 dpi";
    EXPECT_EQ(form.size(), QSize(536, 542));
    const struct {
        QWidget* control;
        QRect twips;
    } cases[] = {
        {form.Frame5, {120, 5160, 7800, 1815}},      {form.Frame2, {480, 510, 6840, 795}},
        {form.Text1, {240, 270, 5670, 345}},         {form.PushButton7, {6000, 300, 600, 345}},
        {form.Option1, {240, 300, 3615, 255}},       {form.Option2, {240, 1410, 3615, 255}},
        {form.PushButton4, {120, 120, 7800, 405}},   {form.Creator, {2400, 0, 495, 435}},
        {form.ListView1, {120, 630, 7800, 2535}},    {form.Frame1, {120, 4210, 7800, 885}},
        {form.Slider1, {120, 240, 7560, 540}},       {form.ProgressBar1, {120, 7610, 7800, 405}},
        {form.PushButton1, {120, 3250, 3840, 405}},  {form.PushButton3, {4080, 3250, 3840, 405}},
        {form.PushButton2, {120, 7090, 7800, 405}},  {form.PushButton5, {120, 3760, 3840, 405}},
        {form.PushButton6, {4080, 3760, 3840, 405}},
    };
    for (const auto& c : cases) {
        // Each twips value is divided by 15 and rounded. For example, Frame5's width of 7800
        // becomes 520, and its height of 1815 becomes 121.
        const QRect expected(qRound(c.twips.x() / 15.0), qRound(c.twips.y() / 15.0),
                             qRound(c.twips.width() / 15.0), qRound(c.twips.height() / 15.0));
        EXPECT_EQ(c.control->geometry(), expected) << c.control->objectName().toStdString();
    }
    // 7000 twips / 15 = 466.67, which rounds to 467.
    EXPECT_EQ(form.ListView1->columnWidth(0), 467);
    EXPECT_EQ(form.PushButton1->text(), "Add BMP File(s)");
    EXPECT_EQ(form.PushButton6->text(), "Load Sample/Example Files");
    EXPECT_TRUE(form.ListView1->toolTip().startsWith("Drag and drop files here."));
}

TEST_F(Form1Test, OutputOptionsStoreEveryChange) {
    Form1 form(desktop, programFolder.path());

    // Clicking Option2 writes both options at once and disables the folder controls. The folder
    // text is kept for when Option1 is chosen again.
    QTest::mouseClick(form.Option2, Qt::LeftButton);
    EXPECT_EQ(stored("Option1"), "False");
    EXPECT_EQ(stored("Option2"), "True");
    EXPECT_FALSE(form.Text1->isEnabled());
    EXPECT_FALSE(form.PushButton7->isEnabled());
    const QString kept = form.Text1->text();
    QTest::mouseClick(form.Option1, Qt::LeftButton);
    EXPECT_EQ(stored("Option1"), "True");
    EXPECT_TRUE(form.Text1->isEnabled());
    EXPECT_EQ(form.Text1->text(), kept);

    form.Slider1->setValue(100);
    EXPECT_EQ(form.Frame1->title(), "Output JPG image quality: 100%");
    EXPECT_EQ(stored("Slider1"), "100");
    form.Slider1->setFocus();
    // The left arrow moves by one, from 100 to 99. PageDown then moves by five, from 99 to 94.
    QTest::keyClick(form.Slider1, Qt::Key_Left);
    EXPECT_EQ(stored("Slider1"), "99");
    QTest::keyClick(form.Slider1, Qt::Key_PageDown);
    EXPECT_EQ(form.Slider1->value(), 94);

    form.Text1->clear();
    // Each keystroke stores the text, so the stored folder follows the typing.
    QTest::keyClicks(form.Text1, "/ab");
    EXPECT_EQ(stored("Output Folder"), "/ab");
}

TEST_F(Form1Test, BrowseButtonPutsTheChosenFolderWithASeparator) {
    Form1 form(desktop, programFolder.path());
    const QString before = form.Text1->text();

    // An empty browser answer is a cancel: neither the text nor LastFolderDot changes.
    desktop.folderAnswers = {""};
    form.PushButton7_Click();  // cancelled: nothing changes
    EXPECT_EQ(form.Text1->text(), before);
    EXPECT_EQ(stored("LastFolderDot"), "<absent>");

    desktop.folderAnswers = {"/srv/pics"};
    form.PushButton7_Click();
    // A separator is added for the text and for Output Folder, while LastFolderDot keeps the
    // folder as chosen.
    EXPECT_EQ(form.Text1->text(), "/srv/pics/");
    EXPECT_EQ(stored("LastFolderDot"), "/srv/pics");
    EXPECT_EQ(stored("Output Folder"), "/srv/pics/");

    desktop.folderAnswers = {"/"};
    form.PushButton7_Click();
    // A folder that already ends in the separator gets no second one.
    EXPECT_EQ(form.Text1->text(), "/");
    EXPECT_EQ(desktop.folderPrompts.last(), "Please select folder:");
    // The browser starts empty until a folder has been chosen, and from LastFolderDot after that.
    EXPECT_EQ(desktop.folderInitials, QStringList({"", "", "/srv/pics"}));
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(Form1Test, HelpOpensTheHelpPage) {
    Form1 form(desktop, programFolder.path());
    QTest::mouseClick(form.PushButton4, Qt::LeftButton);
    ASSERT_FALSE(desktop.openedUrls.isEmpty());
    EXPECT_EQ(desktop.openedUrls.last().toString(),
              QString("http://%1/fennowaytool/help/").arg(kMakerHost));
}

TEST_F(Form1Test, PointerFollowsTheMouseUnlessBusy) {
    Form1 form(desktop, programFolder.path());
    // Sends a bare mouse move at (2, 2) in the widget's own coordinates.
    auto moveOver = [](QWidget* w) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    };
    moveOver(form.PushButton1);
    // Buttons show the custom pointer; frames and the form itself show the default.
    EXPECT_EQ(form.MousePointer(), Form1::kCustom);
    moveOver(form.Frame5);
    EXPECT_EQ(form.MousePointer(), Form1::kDefault);
    moveOver(form.PushButton7);
    EXPECT_EQ(form.MousePointer(), Form1::kCustom);
    moveOver(&form);
    EXPECT_EQ(form.MousePointer(), Form1::kDefault);
    // Once the pointer is busy, no mouse move changes it.
    form.setMousePointer(Form1::kBusy);
    moveOver(form.PushButton2);
    moveOver(form.Option1);
    moveOver(&form);
    EXPECT_EQ(form.MousePointer(), Form1::kBusy);
}

TEST_F(Form1Test, SkinAndPointerFilesBesideTheProgram) {
    QDir(programFolder.path()).mkpath("x");
    QFile skin(programFolder.filePath("x/o.cjs"));
    ASSERT_TRUE(skin.open(QIODevice::WriteOnly));
    // The skin file under x is applied as the form's style sheet.
    skin.write("QPushButton { color: #123456; }");
    skin.close();
    QFile hand(programFolder.filePath("HAND-M.CUR"));
    ASSERT_TRUE(hand.open(QIODevice::WriteOnly));
    hand.write("not a cursor");
    hand.close();

    Form1 form(desktop, programFolder.path());
    EXPECT_TRUE(form.styleSheet().contains("#123456"));
    // A broken pointer file is reported and the start-up goes on.
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.errorReports[0].contains("at line 106\r\r"));
    EXPECT_EQ(form.Slider1->value(), 85);
}

TEST(MakerSiteTest, OpensTheHomePageOnlyWhenTheDrawIsSeven) {
    unsigned seven = 0, other = 0;
    bool foundSeven = false, foundOther = false;
    // Seeds are tried until one draw of 7 and one other draw have both been found, and every draw
    // must lie in 1..100.
    for (unsigned seed = 0; seed < 86400 && !(foundSeven && foundOther); ++seed) {
        const int draw = DrawOneToHundred(seed);
        ASSERT_GE(draw, 1);
        ASSERT_LE(draw, 100);
        if (draw == 7 && !foundSeven) seven = seed, foundSeven = true;
        if (draw != 7 && !foundOther) other = seed, foundOther = true;
    }
    ASSERT_TRUE(foundSeven && foundOther);

    test::FakeDesktop desktop;
    // Only the seed whose draw is 7 opens the home page, and it opens it once.
    MaybeOpenMakerSite(desktop, other);
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
    MaybeOpenMakerSite(desktop, seven);
    ASSERT_EQ(desktop.openedUrls.size(), 1);
    EXPECT_EQ(desktop.openedUrls[0].toString(), QString("http://%1/").arg(kMakerHost));
}

}  // namespace
}  // namespace fw
