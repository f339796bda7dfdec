// The window's layout: the design's size is its natural one; it grows and shrinks through the
// file list, fits a small screen, and is kept between runs. The long name on the progress bar.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/designlayout.h"
#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

class WindowLayout : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
    }

    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
};

// The window's size at the design's 8040 x 8130 twips.
QSize NaturalSize(const QWidget& form) {
    return {TwipsToPixels(form, 8040), TwipsToPixels(form, 8130)};
}

// Every shown control of `container` lies inside it and overlaps none of the others; the same
// within each frame.
void ExpectLaidOutCleanly(const QWidget& container) {
    SCOPED_TRACE(container.objectName().toStdString());
    QList<QWidget*> shown;
    for (QWidget* child : container.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isHidden()) shown << child;
    }
    ASSERT_FALSE(shown.isEmpty());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QString name = shown[i]->objectName();
        EXPECT_TRUE(container.rect().contains(shown[i]->geometry())) << name.toStdString();
        EXPECT_FALSE(shown[i]->geometry().isEmpty()) << name.toStdString();
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << name.toStdString() << " and " << shown[j]->objectName().toStdString();
        }
        if (qobject_cast<QGroupBox*>(shown[i])) ExpectLaidOutCleanly(*shown[i]);
    }
}

// The controls that span the window, and the pairs of half-width buttons side by side.
QList<QWidget*> FullWidthControls(const QWidget& form) {
    return {test::HelpButton(form),
            test::FileList(form),
            test::QualityFrame(form),
            test::SaveOptionFrame(form),
            test::StartConvertingButton(form),
            test::ProgressBarOf(form)};
}
QList<std::pair<QWidget*, QWidget*>> HalfWidthPairs(const QWidget& form) {
    return {{test::AddFilesButton(form), test::AddFolderButton(form)},
            {test::ClearListButton(form), test::LoadSamplesButton(form)}};
}

// At its natural size the window has the design's size and reads from top to bottom as it
// always did: "Help", the list, two rows of two buttons, the quality, the save options,
// "Start Converting", the progress bar; every control in its place and none over another.
TEST_F(WindowLayout, AtTheNaturalSizeTheControlsSitAsDesigned) {
    MainWindow form(desktop, programFolder.path());
    EXPECT_EQ(form.size(), NaturalSize(form));
    ExpectLaidOutCleanly(form);

    const QList<QWidget*> topToBottom = {test::HelpButton(form),
                                         test::FileList(form),
                                         test::AddFilesButton(form),
                                         test::ClearListButton(form),
                                         test::QualityFrame(form),
                                         test::SaveOptionFrame(form),
                                         test::StartConvertingButton(form),
                                         test::ProgressBarOf(form)};
    for (qsizetype i = 1; i < topToBottom.size(); ++i) {
        EXPECT_LT(topToBottom[i - 1]->geometry().bottom(), topToBottom[i]->geometry().top())
            << topToBottom[i]->objectName().toStdString();
    }
    const QRect list = test::FileList(form)->geometry();
    for (QWidget* control : FullWidthControls(form)) {
        EXPECT_EQ(control->geometry().left(), list.left()) << control->objectName().toStdString();
        EXPECT_EQ(control->geometry().right(), list.right()) << control->objectName().toStdString();
    }
    for (const auto& [left, right] : HalfWidthPairs(form)) {
        EXPECT_EQ(left->geometry().top(), right->geometry().top());
        EXPECT_EQ(left->geometry().left(), list.left());
        EXPECT_EQ(right->geometry().right(), list.right());
        EXPECT_EQ(left->width(), right->width());
    }
    // Inside "Save Option": the first option, the folder box with its button, the second.
    EXPECT_LT(test::SaveToFolderOption(form)->geometry().bottom(),
              test::OutputFolderFrame(form)->geometry().top());
    EXPECT_LT(test::OutputFolderFrame(form)->geometry().bottom(),
              test::SaveBesideOriginalOption(form)->geometry().top());
    EXPECT_LT(test::OutputFolderEdit(form)->geometry().right(),
              test::BrowseOutputButton(form)->geometry().left());
}

// Made larger, the window gives the list all the extra height and every full-width control
// the extra width (the half-width buttons half each); made as small as it goes, only the list
// is lower. Nothing else changes its height, and nothing overlaps.
TEST_F(WindowLayout, TheListIsWhatGrowsAndShrinks) {
    const struct {
        const char* scenario;
        QSize change;  // from the natural size; (0, 0): the smallest the window allows
    } cases[] = {
        {"widerAndTaller", {200, 150}},
        {"muchWider", {900, 0}},
        {"oddExtraWidth", {7, 3}},
        {"smallest", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        MainWindow form(desktop, programFolder.path());
        QMap<QWidget*, QRect> natural;
        for (QWidget* w : form.findChildren<QWidget*>()) natural[w] = w->geometry();
        const QSize size = c.change.isNull() ? form.minimumSize() : form.size() + c.change;
        form.resize(size);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        ASSERT_EQ(form.size(), size);
        const int wider = size.width() - NaturalSize(form).width();
        const int taller = size.height() - NaturalSize(form).height();
        if (c.change.isNull()) {
            EXPECT_EQ(wider, 0);
            EXPECT_LT(taller, 0);
        }

        ExpectLaidOutCleanly(form);
        FileListView* list = test::FileList(form);
        EXPECT_EQ(list->size(), natural[list].size() + QSize(wider, taller));
        for (QWidget* control : FullWidthControls(form)) {
            EXPECT_EQ(control->width(), natural[control].width() + wider);
            if (control != list) {
                EXPECT_EQ(control->height(), natural[control].height());
            }
        }
        for (const auto& [left, right] : HalfWidthPairs(form)) {
            EXPECT_EQ(left->width() + right->width(),
                      natural[left].width() + natural[right].width() + wider);
            EXPECT_EQ(right->geometry().right(), list->geometry().right());
            EXPECT_EQ(left->height(), natural[left].height());
        }
        // Below the list everything moved with its lower edge.
        EXPECT_EQ(test::ProgressBarOf(form)->geometry().top(),
                  natural[test::ProgressBarOf(form)].top() + taller);
        EXPECT_EQ(test::HelpButton(form)->geometry().top(), natural[test::HelpButton(form)].top());
        // The folder box takes the frame's extra width; its button keeps its size at the right.
        EXPECT_EQ(test::OutputFolderEdit(form)->width(),
                  natural[test::OutputFolderEdit(form)].width() + wider);
        EXPECT_EQ(test::BrowseOutputButton(form)->size(),
                  natural[test::BrowseOutputButton(form)].size());
        EXPECT_EQ(test::QualitySlider(form)->width(),
                  natural[test::QualitySlider(form)].width() + wider);
        // The column of paths grows with the list.
        EXPECT_EQ(list->columnWidth(0), TwipsToPixels(form, 7000) + wider);
        // The smallest list still shows entries.
        EXPECT_GE(list->viewport()->height(), 2 * list->fontMetrics().height());
    }
}

// On whatever screen it starts, the window fits the screen's free area with room for a window
// manager's title bar (half an inch), the list giving way first; nothing else is cut off. The
// test also runs on a screen of 1366 x 768 at a scale of 1.5 and of 1280 x 1024 at 2
// (tests/CMakeLists.txt).
TEST_F(WindowLayout, TheWindowFitsTheScreenAndHidesNothing) {
    MainWindow form(desktop, programFolder.path());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QSize room =
        form.screen()->availableGeometry().size() - QSize(0, TwipsToPixels(form, 720));
    SCOPED_TRACE(QStringLiteral("screen %1x%2 at %3, window %4x%5")
                     .arg(form.screen()->size().width())
                     .arg(form.screen()->size().height())
                     .arg(form.devicePixelRatio())
                     .arg(form.width())
                     .arg(form.height())
                     .toStdString());

    EXPECT_LE(form.width(), room.width());
    EXPECT_LE(form.height(), room.height());
    EXPECT_EQ(form.width(), NaturalSize(form).width());
    EXPECT_EQ(form.height(), std::min(NaturalSize(form).height(), room.height()));
    ExpectLaidOutCleanly(form);
    // What the window lacks of its natural height, the list lacks; the rest keep theirs.
    EXPECT_EQ(test::FileList(form)->height(),
              TwipsToPixels(form, 2535) - (NaturalSize(form).height() - form.height()));
    for (QWidget* control : {static_cast<QWidget*>(test::HelpButton(form)),
                             static_cast<QWidget*>(test::StartConvertingButton(form)),
                             static_cast<QWidget*>(test::ProgressBarOf(form))}) {
        EXPECT_EQ(control->height(), TwipsToPixels(form, 405));
    }
}

// The window's size is kept when it closes and given back at the next start, within the
// screen; maximised it starts maximised again, with its last size to return to.
TEST_F(WindowLayout, TheSizeIsKeptBetweenRuns) {
    const QSize natural = [&] {
        MainWindow form(desktop, programFolder.path());
        return form.size();
    }();
    {
        MainWindow form(desktop, programFolder.path());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        form.resize(natural + QSize(120, 40));
        form.close();
    }
    EXPECT_EQ(ReadSetting("Window Size", ""),
              QStringLiteral("%1x%2").arg(natural.width() + 120).arg(natural.height() + 40));
    {
        MainWindow form(desktop, programFolder.path());
        EXPECT_EQ(form.size(), natural + QSize(120, 40));
        EXPECT_FALSE(form.windowState() & Qt::WindowMaximized);
    }

    enum Expected { Natural, Smallest, AsStored };
    const struct {
        const char* stored;
        Expected expected;
        bool maximized;
    } cases[] = {
        {"600x560 maximized", AsStored, true},
        {"100x100", Smallest, false},       // never smaller than the layout allows
        {"123456x123456", Natural, false},  // a number this long is no size
        {"wide", Natural, false},
        {"", Natural, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteSetting("Window Size", c.stored);
        MainWindow form(desktop, programFolder.path());
        switch (c.expected) {
            case Natural:
                EXPECT_EQ(form.size(), natural);
                break;
            case Smallest:
                EXPECT_EQ(form.size(), form.minimumSize());
                break;
            case AsStored:
                EXPECT_EQ(form.size(), QSize(600, 560));
                break;
        }
        EXPECT_EQ(bool(form.windowState() & Qt::WindowMaximized), c.maximized);
    }
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// A size larger than the screen is cut to the screen's free area.
TEST_F(WindowLayout, AStoredSizeLargerThanTheScreenIsCutToIt) {
    WriteSetting("Window Size", "20000x20000");
    MainWindow form(desktop, programFolder.path());
    const QRect room = form.screen()->availableGeometry();
    EXPECT_EQ(form.width(), room.width());
    EXPECT_EQ(form.height(), room.height() - TwipsToPixels(form, 720));
}

// A long name on the progress bar is shortened in the middle, on one line that fits the bar;
// the screen reader gets the whole caption.
TEST_F(WindowLayout, ALongNameOnTheProgressBarLosesItsMiddle) {
    MainWindow form(desktop, programFolder.path());
    ProgressBar* bar = test::ProgressBarOf(form);
    const QString name = QString(110, u'x') + QStringLiteral("\nend.bmp");
    bar->setCaption(QStringLiteral("Processing: ") + name);

    const QString shown = bar->text();
    EXPECT_TRUE(shown.startsWith("Processing: xxx")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("x end.bmp")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_LT(bar->fontMetrics().horizontalAdvance(shown), bar->contentsRect().width());
    EXPECT_EQ(bar->caption(), QStringLiteral("Processing: ") + name);
    EXPECT_EQ(bar->accessibleName(), QStringLiteral("Processing: ") + name);

    // A short one is shown whole; a wider window shows more of a long one.
    bar->setCaption(QStringLiteral("Processing: a.bmp"));
    EXPECT_EQ(bar->text(), "Processing: a.bmp");
    bar->setCaption(QStringLiteral("Processing: ") + name);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(form.size() + QSize(300, 0));
    EXPECT_GT(bar->text().size(), shown.size());
}

}  // namespace
}  // namespace fw
