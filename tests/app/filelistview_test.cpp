// The file list with real mouse and key events sent to the window's list.
#include <gtest/gtest.h>

#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <cmath>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

// Each test starts from a removed settings file and builds and shows the main window over a
// temporary program folder. It waits for the window to be exposed before sending any event,
// because rectOf needs laid-out item rectangles. list and viewport point into that shown window.
class FileListViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
        form = std::make_unique<MainWindow>(desktop, programFolder.path());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        list = test::FileList(*form);
        viewport = list->viewport();
    }

    void fill(const QStringList& texts) {
        for (const QString& text : texts) list->Append(text);
    }

    // Positions are 1-based, as SelectedPosition reports them: rectOf(1) is the first top-level
    // item.
    QRect rectOf(int position) const {
        return list->visualItemRect(list->topLevelItem(position - 1));
    }

    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
    std::unique_ptr<MainWindow> form;
    FileListView* list = nullptr;
    QWidget* viewport = nullptr;
};

TEST_F(FileListViewTest, ColumnHeaderWidthDividerAndToolTip) {
    EXPECT_EQ(list->columnCount(), 1);
    EXPECT_EQ(list->headerItem()->text(0), "BMP File(s)");
    // The width is 7000 twips converted at the screen's vertical dpi. At 96 dpi, 7000 * 96 / 1440
    // = 466.67, which rounds to 467.
    EXPECT_EQ(list->columnWidth(0), std::lround(7000 * form->logicalDpiY() / 1440.0));
    EXPECT_FALSE(list->header()->isHidden());
    EXPECT_EQ(list->header()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(list->toolTip(),
              "Drag and drop files here. Double-click item to remove it. Move | line to right "
              "and out of window to reveal full names.");

    // Dragging the divider to the right widens the column.
    QHeaderView* header = list->header();
    const int width = header->sectionSize(0);
    const int y = header->height() / 2;
    // The press lands one pixel inside the divider, at width - 1, and the release lands at width +
    // 80, so the section grows by 81 pixels.
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(width - 1, y));
    QTest::mouseMove(header->viewport(), QPoint(width + 40, y));
    QTest::mouseMove(header->viewport(), QPoint(width + 80, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(width + 80, y));
    EXPECT_EQ(header->sectionSize(0), width + 81);
}

TEST_F(FileListViewTest, DraggingAnEntryWithTheMouseMovesIt) {
    fill({"/p/1.bmp", "/p/2.bmp", "/p/3.bmp", "/p/4.bmp", "/p/5.bmp"});

    const int x = rectOf(3).left() + 30;
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(x, rectOf(3).center().y()));
    // A press on an entry picks it up: the list holds the third entry (zero-based 2) and shows the
    // custom pointer until release.
    EXPECT_TRUE(test::FileList(*form)->holding());
    EXPECT_EQ((test::FileList(*form)->heldPosition() - 1), 2);
    EXPECT_EQ(list->mousePointer(), MainWindow::kCustom);
    // Down in small steps over the fourth and the fifth entry, as a hand moves the mouse.
    for (int y = rectOf(3).center().y(); y <= rectOf(5).center().y(); y += 3) {
        QTest::mouseMove(viewport, QPoint(x, y));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(x, rectOf(5).center().y()));

    // Two swaps carried the third entry to the end. It stays the only selected entry, at position
    // 5, and the arrow pointer is back.
    EXPECT_EQ(list->Texts(),
              (QStringList{"/p/1.bmp", "/p/2.bmp", "/p/4.bmp", "/p/5.bmp", "/p/3.bmp"}));
    EXPECT_EQ(list->SelectedPosition(), 5);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_FALSE(test::FileList(*form)->holding());
    EXPECT_EQ(list->mousePointer(), MainWindow::kArrow);

    // And back up again, straight onto the first entry.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rectOf(5).center());
    // One move goes straight to the first entry, so the held fifth entry swaps with it directly.
    // The old first entry lands in fifth place and the others do not shift.
    QTest::mouseMove(viewport, rectOf(1).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rectOf(1).center());
    EXPECT_EQ(list->Texts(),
              (QStringList{"/p/3.bmp", "/p/2.bmp", "/p/4.bmp", "/p/5.bmp", "/p/1.bmp"}));
    EXPECT_EQ(list->SelectedPosition(), 1);
}

TEST_F(FileListViewTest, PressingEmptySpaceAndDraggingMovesNothing) {
    fill({"1", "2", "3"});
    const QPoint below(20, viewport->height() - 3);
    ASSERT_EQ(list->itemAt(below), nullptr);

    // itemAt finds no entry here, so nothing is held, and the later moves over entries swap
    // nothing.
    QTest::mousePress(viewport, Qt::LeftButton, {}, below);
    QTest::mouseMove(viewport, rectOf(2).center());
    QTest::mouseMove(viewport, rectOf(1).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rectOf(1).center());

    EXPECT_EQ(list->Texts(), (QStringList{"1", "2", "3"}));
}

TEST_F(FileListViewTest, DeleteKeyAndDoubleClickRemoveTheSelectedEntry) {
    fill({"1", "2", "3", "4"});
    list->setFocus();

    QTest::mouseClick(viewport, Qt::LeftButton, {}, rectOf(2).center());
    // Backspace leaves the list as it was, while Delete removes the selected entry even with
    // Control held.
    QTest::keyClick(list, Qt::Key_Backspace);
    EXPECT_EQ(list->Texts(), (QStringList{"1", "2", "3", "4"}));
    QTest::keyClick(list, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(list->Texts(), (QStringList{"1", "3", "4"}));

    // A double-click on an entry removes it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rectOf(3).center());
    // The double-click removes the third entry, so {1, 3, 4} becomes {1, 3}.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, rectOf(3).center());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rectOf(3).center());
    EXPECT_EQ(list->Texts(), (QStringList{"1", "3"}));

    // A double-click on empty space removes the selected entry as well.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rectOf(1).center());
    const QPoint below(20, viewport->height() - 3);
    // A click on empty space keeps the earlier selection, so the double-click that follows removes
    // the first entry and leaves only "3".
    QTest::mouseClick(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(list->SelectedPosition(), 1) << "after click below";
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, below);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, below);
    EXPECT_EQ(list->Texts(), (QStringList{"3"}));
    // No message box is raised by any of these removals.
    EXPECT_TRUE(desktop.messages.isEmpty());
}

TEST_F(FileListViewTest, ClearListButtonEmptiesTheList) {
    fill({"1", "2"});
    QTest::mouseClick(test::ClearListButton(*form), Qt::LeftButton);
    EXPECT_EQ(list->Count(), 0);
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

// ListContains matches whole texts exactly. Case and doubled separators make a difference, a
// duplicated entry changes nothing, and an empty list contains nothing.
TEST(ListContainsTest, ComparesExactlyAndCaseSensitively) {
    QTreeWidget list;
    EXPECT_FALSE(ListContains(list, "/a.bmp"));
    for (const char* text : {"/x/a.bmp", "/x/B.bmp", "/x/a.bmp"}) {
        list.addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(text)}));
    }
    EXPECT_TRUE(ListContains(list, "/x/a.bmp"));
    EXPECT_TRUE(ListContains(list, "/x/B.bmp"));
    EXPECT_FALSE(ListContains(list, "/x/A.bmp"));
    EXPECT_FALSE(ListContains(list, "/x/b.bmp"));
    EXPECT_FALSE(ListContains(list, "/x//a.bmp"));
}

}  // namespace
}  // namespace fw
