// Editing the list: moving an entry by dragging, removing one, clearing, and the pointers.
#include <gtest/gtest.h>

#include <QDataStream>
#include <QFile>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "app/mainwindow.h"
#include "common/settings.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

// Fixture for the list-editing tests. Each test builds its own windows through makeForm, one per
// case when it loops, and they all share the fixture's program folder and fake desktop. The
// helpers take entry positions counted from 1, as the list's own SelectedPosition and Text use
// them, and convert to the tree's 0-based rows where needed.
class ListEditingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before any window of the test is built, so no window reads settings left behind by
        // an earlier test.
        QFile::remove(SettingsFilePath());
        // The sample record is not what these tests are about.
        WriteSetting("Snapshot", "x");
    }

    // A shown window whose list holds `texts`.
    std::unique_ptr<MainWindow> makeForm(const QStringList& texts) {
        // The window gets the fake desktop, whose messages and error reports the tests read
        // afterwards, and the temporary program folder, where the drag-picture tests place
        // drag.ico.
        auto form = std::make_unique<MainWindow>(desktop, programFolder.path());
        // Entries go in before the window is shown. Texts are taken as given, so short texts such
        // as "1" or "dup" serve as entries just as paths do.
        for (const QString& text : texts) test::FileList(*form)->Append(text);
        form->show();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void. A failed wait is reported, but the window is still returned.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        return form;
    }

    static QTreeWidgetItem* entry(MainWindow& form, int position) {
        // Turns a 1-based position into the tree's 0-based top-level row, so position 1 is row 0.
        // A position outside the list yields a null item.
        return test::FileList(form)->topLevelItem(position - 1);
    }

    // The middle of entry `position`, in the list's viewport coordinates.
    static QPoint over(MainWindow& form, int position) {
        // visualItemRect is in viewport coordinates, which is what the list's mouse reports use.
        // Its centre lies inside the entry only while the entry is scrolled into view.
        return test::FileList(form)->visualItemRect(entry(form, position)).center();
    }

    // A press on entry `position` as the list reports it: the press, the list selecting the
    // entry, then the click on it.
    static void pressOn(MainWindow& form, int position) {
        // The three calls come in the order the list reports a real press. The raw press arms the
        // drag, the selection follows, and the click tells the window which entry is held. The
        // later tests show that a press without the click holds nothing new.
        test::ListEvents(form).listMousePressed(Qt::LeftButton, {}, over(form, position));
        test::FileList(form)->setCurrentItem(entry(form, position));
        test::ListEvents(form).listItemClicked(entry(form, position));
    }

    static void moveOver(MainWindow& form, int position) {
        // A move reported with the left button still down, over the centre of entry `position`.
        // Moves like this drive every exchange in the drag tests.
        test::ListEvents(form).listMouseMoved(Qt::LeftButton, {}, over(form, position));
    }

    // A move with the button held to `pixels` below the list's bottom edge (above its top
    // edge when negative).
    static void movePastTheEdge(MainWindow& form, int pixels) {
        QWidget* viewport = test::FileList(form)->viewport();
        // Below the list, y counts from the last pixel row: a viewport 200 high with pixels 90
        // gives 199 + 90 = 289. Above the list the negative value is used as it is, so -90 is 90
        // pixels above row 0.
        const int y = pixels > 0 ? viewport->height() - 1 + pixels : pixels;
        // x stays at the middle of the viewport, so only the top or bottom edge is crossed.
        test::ListEvents(form).listMouseMoved(Qt::LeftButton, {}, QPoint(viewport->width() / 2, y));
    }

    // The position of the entry shown at the list's top (or bottom) pixel row.
    static int shownAtTheEdge(MainWindow& form, bool bottom) {
        QWidget* viewport = test::FileList(form)->viewport();
        // The middle of the top or bottom pixel row, which may fall on an entry that is only
        // partly shown.
        const QPoint edge(viewport->width() / 2, bottom ? viewport->height() - 1 : 0);
        // indexOfTopLevelItem returns -1 for a null item, so a row with no entry under it gives 0.
        return test::FileList(form)->indexOfTopLevelItem(test::FileList(form)->itemAt(edge)) + 1;
    }

    static void release(MainWindow& form, int position) {
        // A release over entry `position` with the left button, ending a drag begun with pressOn.
        test::ListEvents(form).listMouseReleased(Qt::LeftButton, {}, over(form, position));
    }

    static bool fullyVisible(MainWindow& form, int position) {
        const QRect rect = test::FileList(form)->visualItemRect(entry(form, position));
        // An entry cut off at either edge of the viewport, or not laid out at all, does not count
        // as fully visible.
        return rect.isValid() && test::FileList(form)->viewport()->rect().contains(rect);
    }

    static QStringList numbered(int count) {
        QStringList texts;
        // The entry at position i holds "/pics/i.bmp". The edge tests use 40 entries and check
        // that this makes the list taller than its window.
        for (int i = 1; i <= count; ++i) texts << QStringLiteral("/pics/%1.bmp").arg(i);
        return texts;
    }

    QTemporaryDir programFolder;
    test::FakeDesktop desktop;
};

// Each move over a neighbour of the held entry exchanges the two, so holding 3 and moving over 4,
// then 5, goes 1 2 3 4 5 → 1 2 4 3 5 → 1 2 4 5 3. The selection follows the held entry each time.
TEST_F(ListEditingTest, HeldEntryTravelsOneStepPerEntryPassed) {
    auto form = makeForm({"1", "2", "3", "4", "5"});

    pressOn(*form, 3);
    moveOver(*form, 3);  // over the held entry itself: nothing
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3", "4", "5"}));
    moveOver(*form, 4);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "4", "3", "5"}));
    EXPECT_EQ(test::FileList(*form)->SelectedPosition(), 4);
    moveOver(*form, 5);
    release(*form, 5);

    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "4", "5", "3"}));
    EXPECT_EQ(test::FileList(*form)->SelectedPosition(), 5);
    EXPECT_EQ(test::FileList(*form)->selectedItems().size(), 1);
    EXPECT_FALSE(test::FileList(*form)->holding());
    // The held entry is still known after the release.
    EXPECT_EQ((test::FileList(*form)->heldPosition() - 1), 4);
    EXPECT_TRUE(desktop.messages.isEmpty());
}

// Going from entry 1 straight to entry 5 swaps only those two: "5" and "1" trade places and 2, 3
// and 4 stay where they were.
TEST_F(ListEditingTest, AJumpExchangesTheTwoEntriesDirectly) {
    auto form = makeForm({"1", "2", "3", "4", "5"});

    pressOn(*form, 1);
    moveOver(*form, 5);

    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"5", "2", "3", "4", "1"}));
    EXPECT_EQ(test::FileList(*form)->SelectedPosition(), 5);
    EXPECT_EQ((test::FileList(*form)->heldPosition() - 1), 4);
}

TEST_F(ListEditingTest, EqualTextsNeverExchange) {
    auto form = makeForm({"a", "dup", "b", "dup", "c"});

    // The first "dup" is held, and the second "dup" has an equal text, so the move over it
    // exchanges nothing and the held position stays at 2.
    pressOn(*form, 2);
    moveOver(*form, 4);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"a", "dup", "b", "dup", "c"}));
    EXPECT_EQ((test::FileList(*form)->heldPosition() - 1), 1);

    // Over "b" the exchange happens, putting the held "dup" at 3. The next move, over the other
    // "dup" at 4, again changes nothing.
    moveOver(*form, 3);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"a", "b", "dup", "dup", "c"}));
    moveOver(*form, 4);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"a", "b", "dup", "dup", "c"}));
    EXPECT_EQ((test::FileList(*form)->heldPosition() - 1), 2);
}

TEST_F(ListEditingTest, MovesDoNothingUnlessAPressArmedThemAndAnEntryIsHeld) {
    auto form = makeForm({"1", "2", "3"});

    // Not armed: an entry was clicked, but the button was released.
    pressOn(*form, 1);
    // The release disarms the drag, so the later move over entry 2 exchanges nothing, even though
    // the click chose entry 1.
    release(*form, 1);
    moveOver(*form, 2);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3"}));

    // Armed over empty space below the last entry: nothing is under the pointer.
    test::ListEvents(*form).listMousePressed(Qt::LeftButton, {}, over(*form, 1));
    // The point 2 pixels above the viewport's bottom lies below the three entries, so no entry is
    // under the pointer and there is nothing to exchange with.
    test::ListEvents(*form).listMouseMoved(
        Qt::LeftButton, {}, QPoint(5, test::FileList(*form)->viewport()->height() - 2));
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3"}));
}

// A release that never reached the list (a message box took it, or it happened elsewhere)
// leaves no drag behind: the first move without a button ends it.
TEST_F(ListEditingTest, AMoveWithNoButtonHeldEndsTheDragAsAReleaseWould) {
    auto form = makeForm({"1", "2", "3", "4"});
    pressOn(*form, 2);
    moveOver(*form, 3);
    ASSERT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "3", "2", "4"}));

    // Qt::NoButton stands for the release that never arrived. This move exchanges nothing, clears
    // holding and puts the list's pointer back to the arrow, as a release would.
    test::ListEvents(*form).listMouseMoved(Qt::NoButton, {}, over(*form, 4));
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "3", "2", "4"}));
    EXPECT_FALSE(test::FileList(*form)->holding());
    EXPECT_EQ(test::FileList(*form)->mousePointer(), MainWindow::kArrow);

    // Later moves, even with a button reported down, move nothing until the next press.
    moveOver(*form, 1);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "3", "2", "4"}));
    // A new press and click on "2" at position 3 arms the drag again. The jump over position 1
    // swaps directly: 1 3 2 4 → 2 3 1 4.
    pressOn(*form, 3);
    moveOver(*form, 1);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"2", "3", "1", "4"}));
}

// The same through real mouse events, with the release taken by a message box: "Done." is up
// while the button is held on an entry.
TEST_F(ListEditingTest, AReleaseTakenByTheDoneBoxLeavesNoDragBehind) {
    auto form = makeForm({"1", "2", "3", "4"});
    QWidget* viewport = test::FileList(*form)->viewport();
    // A real press on the viewport goes through the list's own mouse handling, so holding becomes
    // true without the pressOn helper.
    QTest::mousePress(viewport, Qt::LeftButton, {}, over(*form, 1));
    ASSERT_TRUE(test::FileList(*form)->holding());
    // The run shows "Done." through the fake desktop while the button is still down on entry 1.
    test::StartConvertingButton(*form)->click();
    ASSERT_EQ(desktop.messages.size(), 1);
    ASSERT_TRUE(desktop.messages[0].startsWith("Done."));

    // The button went up while the box was shown; the next move over the list has none.
    QMouseEvent move(QEvent::MouseMove, QPointF(over(*form, 4)),
                     viewport->mapToGlobal(QPointF(over(*form, 4))), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // sendEvent delivers the move at once, with both the button and the held buttons NoButton,
    // which is how the window system reports a move after the button went up elsewhere.
    QCoreApplication::sendEvent(viewport, &move);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3", "4"}));
    EXPECT_FALSE(test::FileList(*form)->holding());
    // The list's actual cursor shape has to be back to the arrow, not only its mousePointer value.
    EXPECT_EQ(test::FileList(*form)->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, over(*form, 4));
}

// Past the list's edges the held entry changes places with the nearest entry in view, never
// with one the user cannot see, wherever the window is on the screen.
TEST_F(ListEditingTest, PastTheListsEdgesOnlyAnEntryInViewChangesPlaces) {
    const struct {
        const char* scenario;
        // Where the window's top-left is moved to. The expected swap is the same for both window
        // positions.
        QPoint windowAt;
        int topEntry;  // the first entry shown
        int held;
        int beyond;  // pixels below the list (above it when negative)
    } cases[] = {
        {"belowTheList_windowAtTheTopOfTheScreen", {0, 0}, 1, 2, 90},
        {"belowTheList_windowLower", {0, 300}, 1, 2, 90},
        {"aboveTheList", {0, 0}, 15, 17, -90},
        {"aboveTheList_windowLower", {0, 300}, 15, 17, -90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // A fresh window for each case, so each case starts with the 40 entries in order.
        auto form = makeForm(numbered(40));
        form->move(c.windowAt);
        // Scrolls so that topEntry is the first entry shown. In the "above" cases this hides
        // entries 1 to 14, leaving hidden entries above the held 17.
        test::FileList(*form)->scrollToItem(entry(*form, c.topEntry),
                                            QAbstractItemView::PositionAtTop);
        // Measured after scrolling, because the entries at the edges depend on the window's
        // height.
        const int first = shownAtTheEdge(*form, false);
        const int last = shownAtTheEdge(*form, true);
        ASSERT_LT(last, 40) << "the list must be taller than its window";

        pressOn(*form, c.held);
        movePastTheEdge(*form, c.beyond);

        // Past the bottom the held entry trades with the last entry in view, past the top with the
        // first. For example, if the bottom row shows entry 12, entries 2 and 12 swap places.
        const int target = c.beyond > 0 ? last : first;
        QStringList expected = numbered(40);
        // swapItemsAt takes 0-based indices, hence the minus one on both positions.
        expected.swapItemsAt(c.held - 1, target - 1);
        // Joined into one string, so a failure prints the whole order on one line.
        EXPECT_EQ(test::FileList(*form)->Texts().join(' ').toStdString(),
                  expected.join(' ').toStdString());
        EXPECT_EQ(test::FileList(*form)->SelectedPosition(), target);
        // Ends the drag in this window before the window is destroyed at the end of the iteration.
        release(*form, target);
    }
}

// Held past the bottom edge, the list scrolls one entry at a time and the held entry travels
// down with the entries coming into view, to the end; past the top edge, up to the start;
// the other entries keep their order.
TEST_F(ListEditingTest, HeldPastAnEdgeTheListScrollsAndTheEntryTravelsWithIt) {
    const struct {
        const char* scenario;
        bool startAtTheTop;
        int held;
        int beyond;
        // The position where the held entry finishes: 40 when going down, 1 when going up.
        int end;
    } cases[] = {
        {"down", true, 2, 60, 40},
        {"up", false, 39, -60, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto form = makeForm(numbered(40));
        FileListView* list = test::FileList(*form);
        // The list starts at the end opposite the drag, so there is room to scroll in the
        // direction of the drag.
        c.startAtTheTop ? list->scrollToTop() : list->scrollToBottom();
        QScrollBar* bar = list->verticalScrollBar();
        // Records every value the scroll bar takes; the loop below checks that each step moved by
        // exactly one.
        QSignalSpy scrolled(bar, &QScrollBar::valueChanged);
        // The first recorded step is measured from this starting value.
        int lastValue = bar->value();

        // The held entry first changes places with the entry shown at the edge, then travels
        // from there to the end, each entry it passes moving one place back.
        const int edge = shownAtTheEdge(*form, c.beyond > 0);
        QStringList expected = numbered(40);
        // Going down with held 2, if the bottom row shows 12: the swap puts "/pics/2.bmp" at index
        // 11, then the move carries it to index 39. Entries 13 to 40 each move one place back, and
        // "/pics/12.bmp" stays at position 2.
        expected.swapItemsAt(c.held - 1, edge - 1);
        expected.move(edge - 1, c.end - 1);

        pressOn(*form, c.held);
        movePastTheEdge(*form, c.beyond);
        // The scroll bar's value once the list can scroll no further in the drag's direction.
        const int endOfScrolling = c.beyond > 0 ? bar->maximum() : bar->minimum();
        // The scrolling goes on after the single move. qWaitFor processes events while it polls,
        // for up to 30000 ms, until the held text is at the end and the bar has reached its limit.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Text is 1-based, while numbered(40) is indexed from 0, so [c.held - 1] is the
                // held entry's text.
                return list->Text(c.end) == numbered(40)[c.held - 1] &&
                       bar->value() == endOfScrolling;
            },
            30000));
        release(*form, c.end);

        EXPECT_EQ(list->Texts().join(' ').toStdString(), expected.join(' ').toStdString());
        EXPECT_EQ(list->SelectedPosition(), c.end);
        // After all the scrolling, the entry at the end has to be wholly in view.
        EXPECT_TRUE(fullyVisible(*form, c.end));
        // Each step of the scrolling brought one more entry into view.
        ASSERT_FALSE(scrolled.isEmpty());
        for (const QList<QVariant>& step : scrolled) {
            // The first argument of valueChanged is the new value. Each one must differ from the
            // one before by exactly 1, so the bar never skipped entries.
            EXPECT_EQ(std::abs(step.at(0).toInt() - lastValue), 1);
            lastValue = step.at(0).toInt();
        }
    }
}

// Alt+Up and Alt+Down move the selected entry one place, as a drag over its neighbour does;
// the arrow keys alone only move the selection.
TEST_F(ListEditingTest, AltUpAndAltDownMoveTheSelectedEntryOnePlace) {
    // The cases cover both directions, the first and last entries (where nothing moves), an equal
    // neighbour (no exchange, as in a drag), a plain arrow key, and Alt with the keypad flag,
    // which still moves the entry.
    const struct {
        const char* scenario;
        QStringList texts;
        int selected;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList expected;
        int selectedAfter;
    } cases[] = {
        {"altDown",
         {"1", "2", "3", "4"},
         2,
         Qt::Key_Down,
         Qt::AltModifier,
         {"1", "3", "2", "4"},
         3},
        {"altUp", {"1", "2", "3", "4"}, 2, Qt::Key_Up, Qt::AltModifier, {"2", "1", "3", "4"}, 1},
        {"altUpOnTheFirst", {"1", "2", "3"}, 1, Qt::Key_Up, Qt::AltModifier, {"1", "2", "3"}, 1},
        {"altDownOnTheLast", {"1", "2", "3"}, 3, Qt::Key_Down, Qt::AltModifier, {"1", "2", "3"}, 3},
        {"altDownOverAnEqualText",
         {"a", "b", "b"},
         2,
         Qt::Key_Down,
         Qt::AltModifier,
         {"a", "b", "b"},
         2},
        {"downAlone_movesTheSelection", {"1", "2", "3"}, 2, Qt::Key_Down, {}, {"1", "2", "3"}, 3},
        {"altDownOnTheKeypad",
         {"1", "2", "3"},
         1,
         Qt::Key_Down,
         Qt::AltModifier | Qt::KeypadModifier,
         {"2", "1", "3"},
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto form = makeForm(c.texts);
        FileListView* list = test::FileList(*form);
        // The selection is set directly; it is the entry the key acts on.
        list->setCurrentItem(entry(*form, c.selected));
        list->setFocus();

        // keyClick sends both the press and the release straight to the list.
        QTest::keyClick(list, c.key, c.modifiers);

        EXPECT_EQ(list->Texts().join(' ').toStdString(), c.expected.join(' ').toStdString());
        EXPECT_EQ(list->SelectedPosition(), c.selectedAfter);
    }
    // During a run too, as dragging does.
    auto form = makeForm({"1", "2"});
    // With the busy pointer, removal and clearing are ignored (see
    // BusyPointerBlocksRemovalAndClearingButNotMoving), but Alt+Down still moves the entry.
    form->setMousePointer(MainWindow::kBusy);
    test::FileList(*form)->setCurrentItem(entry(*form, 1));
    QTest::keyClick(test::FileList(*form), Qt::Key_Down, Qt::AltModifier);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"2", "1"}));
}

TEST_F(ListEditingTest, DeleteRemovesTheSelectedEntryWhateverModifiersAreHeld) {
    const struct {
        const char* scenario;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool removes;
    } cases[] = {
        {"delete", Qt::Key_Delete, {}, true},
        {"ctrlDelete", Qt::Key_Delete, Qt::ControlModifier, true},
        {"shiftAltDelete", Qt::Key_Delete, Qt::ShiftModifier | Qt::AltModifier, true},
        {"keypadDelete", Qt::Key_Delete, Qt::KeypadModifier, true},
        {"backspace", Qt::Key_Backspace, {}, false},
        {"letterD", Qt::Key_D, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        auto form = makeForm({"1", "2", "3"});
        test::FileList(*form)->setCurrentItem(entry(*form, 2));

        // The key code and modifiers are passed as the list reports them. Delete removes with any
        // modifiers, Backspace and D remove nothing.
        test::ListEvents(*form).listKeyPressed(c.key, c.modifiers);

        // With entry 2 selected, a removal leaves "1" and "3".
        const QStringList expected = c.removes ? QStringList{"1", "3"} : QStringList{"1", "2", "3"};
        EXPECT_EQ(test::FileList(*form)->Texts(), expected);
    }
}

TEST_F(ListEditingTest, RemovalWithoutASelectionOrInAnEmptyListDoesNothing) {
    auto form = makeForm({"1", "2"});
    // With no entry selected, neither Delete nor a double-click has anything to remove.
    test::FileList(*form)->clearSelection();
    test::ListEvents(*form).listKeyPressed(Qt::Key_Delete, {});
    test::ListEvents(*form).listDoubleClicked();
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2"}));

    // An empty list: both ways of removing again change nothing and show no message.
    test::FileList(*form)->clear();
    test::ListEvents(*form).listKeyPressed(Qt::Key_Delete, {});
    test::ListEvents(*form).listDoubleClicked();
    EXPECT_EQ(test::FileList(*form)->Count(), 0);
    EXPECT_TRUE(desktop.messages.isEmpty());
}

TEST_F(ListEditingTest, DoubleClickRemovesTheSelectedEntry) {
    auto form = makeForm({"1", "2", "3"});
    test::FileList(*form)->setCurrentItem(entry(*form, 3));

    // The double-click is reported without a position and acts on the selected entry, here 3.
    test::ListEvents(*form).listDoubleClicked();

    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2"}));
    EXPECT_TRUE(desktop.messages.isEmpty());
}

// Only a double-click with the left button removes; the other buttons leave the list alone.
TEST_F(ListEditingTest, OnlyALeftDoubleClickRemoves) {
    auto form = makeForm({"1", "2", "3"});
    QWidget* viewport = test::FileList(*form)->viewport();
    for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        test::FileList(*form)->setCurrentItem(entry(*form, 2));
        // Real double-clicks with the right, then the middle button, over the selected entry 2.
        QTest::mouseDClick(viewport, button, {}, over(*form, 2));
        EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3"})) << int(button);
    }
    // Only the left double-click over entry 2 removes it.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, over(*form, 2));
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "3"}));
}

TEST_F(ListEditingTest, BusyPointerBlocksRemovalAndClearingButNotMoving) {
    auto form = makeForm({"1", "2", "3"});
    test::FileList(*form)->setCurrentItem(entry(*form, 2));
    form->setMousePointer(MainWindow::kBusy);

    // Delete, double-click and Clear List are all ignored while the pointer is busy.
    test::ListEvents(*form).listKeyPressed(Qt::Key_Delete, {});
    test::ListEvents(*form).listDoubleClicked();
    test::ClearListButton(*form)->click();
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "3"}));

    pressOn(*form, 1);
    moveOver(*form, 2);
    // A drag still exchanges 1 and 2, and it leaves the busy pointer in place rather than setting
    // the arrow.
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"2", "1", "3"}));
    EXPECT_EQ(form->mousePointer(), MainWindow::kBusy);
    EXPECT_TRUE(desktop.messages.isEmpty());
    EXPECT_TRUE(desktop.errorReports.isEmpty());
}

TEST_F(ListEditingTest, ClearListEmptiesTheListSilently) {
    // One full list and one empty one; clearing the empty list must be silent too.
    for (const QStringList& texts : {numbered(40), QStringList{}}) {
        auto form = makeForm(texts);

        test::ClearListButton(*form)->click();

        EXPECT_EQ(test::FileList(*form)->Count(), 0);
        // The header caption survives, so clearing removes only the entries.
        EXPECT_EQ(test::FileList(*form)->headerItem()->text(0), "BMP File(s)");
        EXPECT_TRUE(desktop.messages.isEmpty());
        EXPECT_TRUE(desktop.errorReports.isEmpty());
    }
}

TEST_F(ListEditingTest, AfterClearingNothingMovesUntilAnEntryIsClicked) {
    auto form = makeForm({"1", "2", "3", "4", "5"});
    pressOn(*form, 3);
    // Entry 3 was clicked, so it stays the held entry after the release.
    release(*form, 3);

    test::ClearListButton(*form)->click();
    // Clearing leaves no positive held position, so no entry counts as held.
    EXPECT_FALSE((test::FileList(*form)->heldPosition() > 0));

    // Pressing and moving in the empty list.
    test::ListEvents(*form).listMousePressed(Qt::LeftButton, {}, QPoint(5, 5));
    test::ListEvents(*form).listMouseMoved(Qt::LeftButton, {}, QPoint(5, 5));
    test::ListEvents(*form).listMouseReleased(Qt::LeftButton, {}, QPoint(5, 5));

    // Refilled, but no entry clicked yet: the old held entry is gone.
    for (const char* text : {"a", "b", "c", "d", "e"}) test::FileList(*form)->Append(text);
    // A raw press with no click, so no entry becomes held, and the moves over 1, 4 and 5 leave the
    // order alone.
    test::ListEvents(*form).listMousePressed(Qt::LeftButton, {}, over(*form, 3));
    moveOver(*form, 1);
    moveOver(*form, 4);
    moveOver(*form, 5);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"a", "b", "c", "d", "e"}));
    release(*form, 5);

    // With the click, dragging "b" over "c" swaps them again.
    pressOn(*form, 2);
    moveOver(*form, 3);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"a", "c", "b", "d", "e"}));
}

TEST_F(ListEditingTest, ARemovedHeldEntryCountsAsNone) {
    auto form = makeForm({"1", "2", "3", "4"});
    pressOn(*form, 3);
    // Delete removes the held "3" itself while the drag is still armed.
    test::ListEvents(*form).listKeyPressed(Qt::Key_Delete, {});
    ASSERT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "4"}));

    // The held entry no longer exists, so no move exchanges anything.
    moveOver(*form, 1);
    moveOver(*form, 3);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"1", "2", "4"}));
}

TEST_F(ListEditingTest, RemovingAnotherEntryKeepsTheHeldEntry) {
    auto form = makeForm({"1", "2", "3", "4"});
    pressOn(*form, 3);
    test::FileList(*form)->setCurrentItem(entry(*form, 1));
    test::ListEvents(*form).listDoubleClicked();  // removes "1"; "3" is now the second entry
    ASSERT_EQ(test::FileList(*form)->Texts(), (QStringList{"2", "3", "4"}));

    // The held "3" is followed to its new position 2, so the move over position 3 swaps it with
    // "4".
    moveOver(*form, 3);
    EXPECT_EQ(test::FileList(*form)->Texts(), (QStringList{"2", "4", "3"}));
}

// An icon file holding one square picture of each size, filled with its colour.
void WriteIcon(const QString& path, const QList<std::pair<int, QColor>>& pictures) {
    QByteArray images;
    QByteArray directory;
    QDataStream dir(&directory, QIODevice::WriteOnly);
    dir.setByteOrder(QDataStream::LittleEndian);
    // The icon directory header, in the ICO format's little-endian layout: reserved 0, type 1 for
    // icons, then the picture count.
    dir << quint16(0) << quint16(1) << quint16(pictures.size());
    for (const auto& [size, colour] : pictures) {
        QByteArray image;
        QDataStream out(&image, QIODevice::WriteOnly);
        out.setByteOrder(QDataStream::LittleEndian);
        // Bytes per row of the 1-bit mask, padded to a multiple of 4: size 32 gives (32 + 31) / 32
        // * 4 = 4, size 48 gives 8.
        const int maskRow = (size + 31) / 32 * 4;
        // A 40-byte BITMAPINFOHEADER. Its height is doubled because the colour rows and the mask
        // rows are counted together. It has one plane, 32 bits per pixel, no compression, and the
        // data size: for size 32 that is 4096 + 128 = 4224 bytes.
        out << quint32(40) << qint32(size) << qint32(2 * size) << quint16(1) << quint16(32)
            << quint32(0) << quint32(size * size * 4 + size * maskRow) << qint32(0) << qint32(0)
            << quint32(0) << quint32(0);
        // Pixels in blue, green, red, alpha byte order, fully opaque. Every pixel has the same
        // colour, so the row order does not matter.
        for (int i = 0; i < size * size; ++i) {
            out << quint8(colour.blue()) << quint8(colour.green()) << quint8(colour.red())
                << quint8(255);
        }
        // An all-zero mask, so no pixel is masked out.
        for (int i = 0; i < size * maskRow; ++i) out << quint8(0);
        // The 16-byte directory entry. A width or height of 256 is written as 0, as the format
        // requires. The offset is written as 0 here and filled in below.
        dir << quint8(size % 256) << quint8(size % 256) << quint8(0) << quint8(0) << quint16(1)
            << quint16(32) << quint32(image.size()) << quint32(0);
        images += image;
    }
    // The offsets, now that the directory's size is known.
    qint64 offset = directory.size();
    for (int i = 0; i < pictures.size(); ++i) {
        // Entry i starts at 6 + 16 × i; its byte length sits 8 bytes in and its offset 12 bytes
        // in. For two 32-pixel pictures the offsets are 38 and 38 + 4264.
        const int entry = 6 + 16 * i;
        const quint32 length = qFromLittleEndian<quint32>(directory.constData() + entry + 8);
        qToLittleEndian<quint32>(quint32(offset), directory.data() + entry + 12);
        offset += length;
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The directory, with its offsets filled in, is followed by the pictures in the same order.
    file.write(directory + images);
}

TEST_F(ListEditingTest, TheListShowsTheDragPictureWhileAnEntryIsHeld) {
    const QString icon = programFolder.filePath("drag.ico");
    const struct {
        const char* scenario;
        // Writes or removes drag.ico before the case's window is built.
        std::function<void()> prepare;
        Qt::CursorShape whileHeld;
    } cases[] = {
        {"pictureBesideTheProgram",
         [&] {
             WriteIcon(icon, {{32, Qt::green}});
         },
         Qt::BitmapCursor},
        {"largePictureIsScaledDown",
         [&] {
             WriteIcon(icon, {{128, Qt::green}});
         },
         Qt::BitmapCursor},
        {"theSizeNearestAPointerIsTaken",
         [&] {
             // Only the 32-pixel picture is green, so a green centre shows that size was the one
             // taken.
             WriteIcon(icon, {{16, Qt::red}, {256, Qt::red}, {32, Qt::green}, {48, Qt::red}});
         },
         Qt::BitmapCursor},
        {"noPicture_arrow", [&] { QFile::remove(icon); }, Qt::ArrowCursor},
        {"unreadablePicture_arrow",
         [&] {
             QFile file(icon);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             // A file at the icon's path whose contents do not read as pictures, so the arrow is
             // used instead.
             file.write("\0\0\1\0\7\0not really an icon", 25);
         },
         Qt::ArrowCursor},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        c.prepare();
        auto form = makeForm({"1", "2"});
        // The list's pointer value is 0 before any press.
        EXPECT_EQ(test::FileList(*form)->mousePointer(), 0);

        pressOn(*form, 1);
        // While an entry is held the value is kCustom in every case; the cursor shape shows
        // whether a picture was used.
        EXPECT_EQ(test::FileList(*form)->mousePointer(), MainWindow::kCustom);
        EXPECT_EQ(test::FileList(*form)->cursor().shape(), c.whileHeld);
        if (c.whileHeld == Qt::BitmapCursor) {
            const QImage picture = test::FileList(*form)->cursor().pixmap().toImage();
            // The picture is 32 by 32 whatever sizes the file held, so the 128-pixel one was
            // scaled down.
            EXPECT_EQ(picture.size(), QSize(32, 32));
            EXPECT_EQ(picture.pixelColor(16, 16), QColor(Qt::green));
        }
        // Qt's own item drag stays off; entries move only through the exchanges tested above.
        EXPECT_FALSE(test::FileList(*form)->dragEnabled());

        release(*form, 1);
        // The release brings back both the kArrow value and the arrow shape.
        EXPECT_EQ(test::FileList(*form)->mousePointer(), MainWindow::kArrow);
        EXPECT_EQ(test::FileList(*form)->cursor().shape(), Qt::ArrowCursor);
    }
}

TEST_F(ListEditingTest, TheDragPictureIsReadOnce) {
    const QString icon = programFolder.filePath("drag.ico");
    WriteIcon(icon, {{32, Qt::green}});
    auto form = makeForm({"1", "2"});
    pressOn(*form, 1);
    release(*form, 1);

    // The file is rewritten in red after its first use.
    WriteIcon(icon, {{32, Qt::red}});
    pressOn(*form, 2);
    const QImage picture = test::FileList(*form)->cursor().pixmap().toImage();
    // Still green, so the picture read at the first press is kept for later presses.
    EXPECT_EQ(picture.pixelColor(16, 16), QColor(Qt::green));
}

TEST_F(ListEditingTest, MovingOverTheListResetsTheWindowPointerUnlessBusy) {
    auto form = makeForm({"1"});
    form->setMousePointer(MainWindow::kCustom);
    // A move with no button over the list sets the window's pointer from kCustom back to kDefault.
    test::ListEvents(*form).listMouseMoved(Qt::NoButton, {}, over(*form, 1));
    EXPECT_EQ(form->mousePointer(), MainWindow::kDefault);

    form->setMousePointer(MainWindow::kBusy);
    test::ListEvents(*form).listMouseMoved(Qt::NoButton, {}, over(*form, 1));
    // The busy pointer is left as it is by the same move.
    EXPECT_EQ(form->mousePointer(), MainWindow::kBusy);
}

}  // namespace
}  // namespace fw
