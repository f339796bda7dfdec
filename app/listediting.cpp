// Editing the file list in place: moving an entry by holding it and dragging the pointer over
// the others, removing one entry with the Delete key or a double-click, and "Clear List".
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/errorreport.h"
#include "app/mainwindow.h"

namespace fw {

namespace {

// While an entry is held this near the list's top or bottom edge (in entries), or past it,
// the list scrolls one entry at a time: slowly at the start of that band, faster the farther
// out the pointer goes, never faster than a reader can follow.
constexpr double kScrollBandEntries = 1.0;
constexpr int kSlowestScrollMs = 250;
constexpr int kFastestScrollMs = 40;

// The error report's line of "Clear List".
constexpr int kLineClearList = 100;

// The usual size of a mouse pointer, in pixels.
constexpr int kPointerSize = 32;
// An icon file holds a handful of sizes; never look at more than this many.
constexpr int kMaxIconImages = 64;

// The pointer made from the icon file at `path`: of the sizes the file holds, the one nearest
// the usual pointer size, scaled down when larger. None when the file is missing or no image
// in it can be read.
std::optional<QCursor> LoadPointerPicture(const QString& path) {
    QImageReader reader(path);
    const int count = std::clamp(reader.imageCount(), 1, kMaxIconImages);
    QImage best;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        if (best.isNull() ||
            std::abs(image.width() - kPointerSize) < std::abs(best.width() - kPointerSize)) {
            best = image;
        }
    }
    if (best.isNull()) return std::nullopt;
    if (best.width() > kPointerSize || best.height() > kPointerSize) {
        best =
            best.scaled(kPointerSize, kPointerSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return QCursor(QPixmap::fromImage(best));
}

}  // namespace

void MainWindow::listMousePressed(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    fileList_->setHolding(true);
}

void MainWindow::listItemClicked(QTreeWidgetItem*) {
    // While an entry is held the list shows the drag picture; without one it keeps the arrow.
    // The file is read at the first click, once.
    if (!dragPictureRead_) {
        dragPicture_ = LoadPointerPicture(programFolder_ + QStringLiteral("/drag.ico"));
        dragPictureRead_ = true;
    }
    fileList_->setMousePointer(kCustom);
    fileList_->setMouseIcon(dragPicture_);
    // The list starts no drag of its own: entries move only through listMouseMoved.
    fileList_->setDragEnabled(false);
    // The held entry is the selected one, not necessarily the one under the pointer (a click
    // with Ctrl on the selected entry leaves none selected).
    fileList_->setHeldPosition(fileList_->SelectedPosition());
}

void MainWindow::listMouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                QPoint pos) {
    if (mousePointer() != kBusy) setMousePointer(kDefault);
    if (!fileList_->holding()) return;
    // The release never reached the list (a message box took it, or it was made while the
    // list did not have the mouse): the first move without a button ends the drag as the
    // release would have, and moves nothing.
    if (buttons == Qt::NoButton) {
        listMouseReleased(Qt::NoButton, modifiers, pos);
        return;
    }
    heldPointer_ = pos;
    // Outside the list the entry nearest the pointer that is in view is the one to change
    // places with: nothing that is not shown is ever moved.
    const int target = fileList_->ShownPositionAt(pos);
    if (target > 0) exchangeHeldEntry(fileList_->heldPosition(), target);
    followPointerWithScrolling();
}

void MainWindow::exchangeHeldEntry(int held, int target) {
    if (held == 0 || target == held) return;
    QTreeWidgetItem* heldItem = fileList_->topLevelItem(held - 1);
    QTreeWidgetItem* targetItem = fileList_->topLevelItem(target - 1);
    if (!heldItem || !targetItem || heldItem->text(0) == targetItem->text(0)) return;
    // The rows stay where they are; the two entries (texts and what they carry) change places
    // and the held one stays selected in its new row.
    fileList_->ExchangeEntries(heldItem, targetItem);
    fileList_->Select(target);
    fileList_->setHeldPosition(target);
}

namespace {

// How far the pointer is into the scrolling band at the list's top (negative) or bottom
// (positive) edge, in entries; 0 outside both bands.
double DepthInScrollBand(const FileListView& list, QPoint pos) {
    const int entryHeight = std::max(1, list.sizeHintForRow(0));
    const double band = kScrollBandEntries * entryHeight;
    const int height = list.viewport()->height();
    if (pos.y() < band) return -(band - pos.y()) / entryHeight;
    if (pos.y() >= height - band) return (pos.y() - (height - band) + 1) / entryHeight;
    return 0.0;
}

// The time between two steps of scrolling at that depth.
int ScrollStepMs(double depth) {
    return std::clamp(static_cast<int>(kSlowestScrollMs / (1.0 + std::abs(depth))),
                      kFastestScrollMs, kSlowestScrollMs);
}

}  // namespace

void MainWindow::followPointerWithScrolling() {
    const double depth = DepthInScrollBand(*fileList_, heldPointer_);
    if (depth == 0.0) {
        dragScroll_.stop();
    } else if (!dragScroll_.isActive()) {
        // A move does not put the next step off: moving on and on must not stop the scrolling.
        dragScroll_.start(ScrollStepMs(depth));
    }
}

void MainWindow::scrollWhileHeld() {
    // While a box waits for an answer, nothing moves under it.
    if (!fileList_->holding() || QApplication::activeModalWidget()) return;
    const double depth = DepthInScrollBand(*fileList_, heldPointer_);
    if (depth == 0.0 || !fileList_->ScrollOneEntry(depth < 0 ? -1 : 1)) return;
    const int target = fileList_->ShownPositionAt(heldPointer_);
    if (target > 0) exchangeHeldEntry(fileList_->heldPosition(), target);
    dragScroll_.start(ScrollStepMs(depth));
}

void MainWindow::listMouseReleased(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    fileList_->setHolding(false);
    fileList_->setMousePointer(kArrow);
    dragScroll_.stop();
}

bool MainWindow::listKeyPressed(int key, Qt::KeyboardModifiers modifiers) {
    // Delete with any modifiers removes the selected entry.
    if (key == Qt::Key_Delete) {
        if (mousePointer() != kBusy && fileList_->Count() >= 1) {
            fileList_->Remove(fileList_->SelectedPosition());
        }
        return true;
    }
    // Alt+Up and Alt+Down move the selected entry one place, as a drag over its neighbour does.
    // (The arrows of the keypad come with the keypad's modifier.)
    if ((key == Qt::Key_Up || key == Qt::Key_Down) &&
        (modifiers & ~Qt::KeypadModifier) == Qt::AltModifier) {
        const int selected = fileList_->SelectedPosition();
        const int target = selected + (key == Qt::Key_Up ? -1 : 1);
        if (selected > 0 && target >= 1 && target <= fileList_->Count()) {
            exchangeHeldEntry(selected, target);
            fileList_->EnsureVisible(fileList_->SelectedPosition());
        }
        return true;
    }
    // Every other key is the list's own business.
    return false;
}

void MainWindow::listDoubleClicked() {
    // Wherever the double-click was, it removes the selected entry.
    if (mousePointer() != kBusy && fileList_->Count() >= 1) {
        fileList_->Remove(fileList_->SelectedPosition());
    }
}

void MainWindow::clearList() {
    GuardedHandler guard(desktop_, location::kClearList);
    guard.step(kLineClearList, [&] {
        if (mousePointer() != kBusy) fileList_->clear();
    });
}

}  // namespace fw
