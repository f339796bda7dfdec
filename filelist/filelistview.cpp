/*
 * A one-column list of texts, with one row selectable at a time, that passes mouse, key and drag
 * events to the events_ handler when one is set. Qt's own handling runs before or after each
 * handler call, as each method sets out. Drops are taken only as copies or links, and only when
 * the handler accepts the data. The work of a drop is queued to run after the drop has been
 * answered.
 */
#include "filelist/filelistview.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>

#include <memory>

namespace fw {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderLabels({QString()});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    // Drops arrive at the viewport, so it must accept them as well as the widget. DropOnly means
    // the list never starts a drag of its own.
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setMouseTracking(true);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
}

void FileListView::Append(const QString& text) { addTopLevelItem(new QTreeWidgetItem({text})); }

void FileListView::AppendMany(const QStringList& texts) {
    // An empty list returns at once and leaves the widget untouched. Otherwise every item is added
    // in one call.
    if (texts.isEmpty()) return;
    QList<QTreeWidgetItem*> items;
    items.reserve(texts.size());
    for (const QString& text : texts) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, text);
        items << item;
    }
    addTopLevelItems(items);
}

QString FileListView::Text(int position) const {
    // Positions start at 1: position 1 reads item 0. A position of 0 or past the end finds no item
    // and gives an empty string.
    const QTreeWidgetItem* item = topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

QStringList FileListView::Texts() const {
    QStringList texts;
    for (int i = 0; i < topLevelItemCount(); ++i) texts << topLevelItem(i)->text(0);
    return texts;
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    // MouseDown is reported before Qt changes the selection. ItemClick comes after it, and only
    // when the press landed on an item.
    if (events_) events_->ListView1_MouseDown(event->button(), event->modifiers(),
                                              event->position().toPoint());
    QTreeWidget::mousePressEvent(event);
    if (events_) {
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
            events_->ListView1_ItemClick(item);
        }
    }
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (events_) events_->ListView1_MouseMove(event->buttons(), event->modifiers(),
                                              event->position().toPoint());
    // The list's own rubber-band selection would fight the reordering by dragging.
    if (!(event->buttons() & Qt::LeftButton)) QTreeWidget::mouseMoveEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    // Qt handles the release first, so MouseUp sees the selection that results from it.
    QTreeWidget::mouseReleaseEvent(event);
    if (events_) events_->ListView1_MouseUp(event->button(), event->modifiers(),
                                            event->position().toPoint());
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    if (events_) events_->ListView1_DblClick();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    // The key is reported before Qt acts on it, such as moving the current row.
    if (events_) events_->ListView1_KeyDown(event->key(), event->modifiers());
    QTreeWidget::keyPressEvent(event);
}

namespace {

// Dropped files are always copied into the list, never moved: a source that is told "move"
// may delete its originals once the drop succeeds.
bool AcceptAsCopy(QDropEvent* event) {
    // Copy is preferred over link. A source offering neither is refused.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
    } else if (event->possibleActions() & Qt::LinkAction) {
        event->setDropAction(Qt::LinkAction);
    } else {
        return false;
    }
    event->accept();
    return true;
}

}  // namespace

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    // The handler is asked again on every enter, move and drop. With no handler or no data, the
    // event is ignored.
    if (!events_ || !event->mimeData() || !events_->ListView1_OLEDragOver(*event->mimeData()) ||
        !AcceptAsCopy(event)) {
        event->ignore();
    }
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!events_ || !event->mimeData() || !events_->ListView1_OLEDragOver(*event->mimeData()) ||
        !AcceptAsCopy(event)) {
        event->ignore();
    }
}

void FileListView::dropEvent(QDropEvent* event) {
    if (!events_ || !event->mimeData() || !events_->ListView1_OLEDragOver(*event->mimeData()) ||
        !AcceptAsCopy(event)) {
        event->ignore();
        return;
    }
    // The dropped list is taken now and handled once the drop has been answered: expanding a
    // large folder takes a while, and the source waits for the answer.
    auto dropped = std::make_shared<QMimeData>();
    dropped->setUrls(event->mimeData()->urls());
    QMetaObject::invokeMethod(
        this,
        [this, dropped] {
            // events_ is checked again because it may have been cleared between the drop and this
            // queued call.
            if (events_) events_->ListView1_OLEDragDrop(*dropped);
        },
        Qt::QueuedConnection);
}

}  // namespace fw
