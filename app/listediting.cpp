// Editing the file list in place: moving an entry by holding it and dragging the pointer over
// the others, removing one entry with the Delete key or a double-click, and "Clear List".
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

// Screen rows (pixels from the top of the screen) above which a move scrolls the list up, and
// from which on it scrolls down.
constexpr int kScrollUpBelowRow = 305;
constexpr int kScrollDownFromRow = 365;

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

    const int held = fileList_->heldPosition();
    QTreeWidgetItem* target = fileList_->itemAt(pos);
    if (held == 0 || target == nullptr) return;
    const int targetPosition = fileList_->indexOfTopLevelItem(target) + 1;
    QTreeWidgetItem* heldItem = fileList_->topLevelItem(held - 1);
    // Equal texts never change places; in particular nothing happens over the held entry.
    if (targetPosition < 1 || heldItem->text(0) == target->text(0)) return;

    // The rows stay where they are; the two entries (texts and what they carry) change places
    // and the held one stays selected in its new row.
    fileList_->ExchangeEntries(heldItem, target);
    fileList_->Select(targetPosition);
    fileList_->setHeldPosition(targetPosition);

    // Scroll by the pointer's row on the screen, not its place in the list.
    const int screenRow =
        config_.pointerPosition ? config_.pointerPosition().y() : QCursor::pos().y();
    if (screenRow < kScrollUpBelowRow) {
        if (targetPosition > 1) fileList_->EnsureVisible(targetPosition - 1);
    } else if (screenRow >= kScrollDownFromRow) {
        if (fileList_->Count() >= targetPosition + 1) fileList_->EnsureVisible(targetPosition + 1);
    }
}

void MainWindow::listMouseReleased(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    fileList_->setHolding(false);
    fileList_->setMousePointer(kArrow);
}

void MainWindow::listKeyPressed(int key, Qt::KeyboardModifiers) {
    // Delete with any modifiers; every other key is the list's own business.
    if (key != Qt::Key_Delete) return;
    if (mousePointer() != kBusy && fileList_->Count() >= 1) {
        fileList_->Remove(fileList_->SelectedPosition());
    }
}

void MainWindow::listDoubleClicked() {
    // Wherever the double-click was, it removes the selected entry.
    if (mousePointer() != kBusy && fileList_->Count() >= 1) {
        fileList_->Remove(fileList_->SelectedPosition());
    }
}

void MainWindow::clearList() {
    GuardedHandler guard(desktop_, location::kClearList);
    guard.step(100, [&] {
        if (mousePointer() != kBusy) fileList_->clear();
    });
}

}  // namespace fw
