// Editing the file list in place: moving an entry by holding it and dragging the pointer over
// the others, removing one entry with the Delete key or a double-click, and "Clear List".
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>
#include <optional>

#include "app/errorreport.h"
#include "app/form1.h"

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

void Form1::ListView1_MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    DragActive = true;
}

void Form1::ListView1_ItemClick(QTreeWidgetItem*) {
    // While an entry is held the list shows the drag picture; without one it keeps the arrow.
    ListView1->setMousePointer(kCustom);
    ListView1->setMouseIcon(LoadPointerPicture(programFolder() + QStringLiteral("/drag.ico")));
    // The list starts no drag of its own: entries move only through ListView1_MouseMove.
    ListView1->setDragEnabled(false);
    // The held entry is the selected one, not necessarily the one under the pointer (a click
    // with Ctrl on the selected entry leaves none selected).
    const int selected = ListView1->SelectedPosition();
    DragItem = selected > 0 ? QPersistentModelIndex(ListView1->model()->index(selected - 1, 0))
                            : QPersistentModelIndex();
}

void Form1::ListView1_MouseMove(Qt::MouseButtons, Qt::KeyboardModifiers, QPoint pos) {
    if (MousePointer() != kBusy) setMousePointer(kDefault);
    if (!DragActive) return;

    // A held entry that has been removed since (or cleared away) counts as none.
    const int held =
        DragItem.isValid() && DragItem.model() == ListView1->model() ? DragItem.row() + 1 : 0;
    QTreeWidgetItem* target = ListView1->itemAt(pos);
    if (held == 0 || target == nullptr) return;
    const int targetPosition = ListView1->indexOfTopLevelItem(target) + 1;
    QTreeWidgetItem* heldItem = ListView1->topLevelItem(held - 1);
    // Equal texts never change places; in particular nothing happens over the held entry.
    if (targetPosition < 1 || heldItem->text(0) == target->text(0)) return;

    // The rows stay where they are; the two texts change places and the held text stays
    // selected in its new row.
    const QString heldText = heldItem->text(0);
    heldItem->setText(0, target->text(0));
    target->setText(0, heldText);
    ListView1->Select(targetPosition);
    DragItem = QPersistentModelIndex(ListView1->model()->index(targetPosition - 1, 0));

    // Scroll by the pointer's row on the screen, not its place in the list.
    const int screenRow = GetCursorPos ? GetCursorPos().y() : QCursor::pos().y();
    if (screenRow < kScrollUpBelowRow) {
        if (targetPosition > 1) ListView1->EnsureVisible(targetPosition - 1);
    } else if (screenRow >= kScrollDownFromRow) {
        if (ListView1->Count() >= targetPosition + 1) ListView1->EnsureVisible(targetPosition + 1);
    }
}

void Form1::ListView1_MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, QPoint) {
    DragActive = false;
    ListView1->setMousePointer(kArrow);
}

void Form1::ListView1_KeyDown(int key, Qt::KeyboardModifiers) {
    // Delete with any modifiers; every other key is the list's own business.
    if (key != Qt::Key_Delete) return;
    if (MousePointer() != kBusy && ListView1->Count() >= 1) {
        ListView1->Remove(ListView1->SelectedPosition());
    }
}

void Form1::ListView1_DblClick() {
    // Wherever the double-click was, it removes the selected entry.
    if (MousePointer() != kBusy && ListView1->Count() >= 1) {
        ListView1->Remove(ListView1->SelectedPosition());
    }
}

void Form1::PushButton5_Click() {
    GuardedHandler guard(desktop(), location::kClearList);
    guard.step(100, [&] {
        if (MousePointer() != kBusy) ListView1->clear();
    });
}

}  // namespace fw
