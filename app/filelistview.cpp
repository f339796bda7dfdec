#include "app/filelistview.h"

#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <algorithm>
#include <memory>

namespace fw {

FileListView::FileListView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    setHeaderLabels({QString()});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    // Entries are paths, never edited in place.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A step of the scroll bar is one entry.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Moves without a button reach the owner too (its pointer feedback); the moves over the
    // entries arrive at the viewport.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // One column whose divider the user drags to reveal long paths.
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);
    header()->setSectionResizeMode(QHeaderView::Interactive);
    // The column grows and shrinks with the list, so that a wider window shows longer paths:
    // what it has more or less than the list is kept, whether the program or the user (by
    // dragging the divider) gave it its width.
    connect(header(), &QHeaderView::sectionResized, this, [this](int, int, int size) {
        if (!fittingColumn_) columnSlack_ = size - width();
    });
}

void FileListView::Append(const QString& text) { addTopLevelItem(new QTreeWidgetItem({text})); }

void FileListView::AppendMany(const QStringList& texts) {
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
    const QTreeWidgetItem* item = topLevelItem(position - 1);
    return item ? item->text(0) : QString();
}

QStringList FileListView::Texts() const {
    QStringList texts;
    for (int i = 0; i < topLevelItemCount(); ++i) texts << topLevelItem(i)->text(0);
    return texts;
}

int FileListView::SelectedPosition() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? 0 : indexOfTopLevelItem(selected.first()) + 1;
}

void FileListView::Select(int position) {
    QTreeWidgetItem* item = topLevelItem(position - 1);
    if (!item) return;
    // Making an entry current would scroll it into view; the caller decides about scrolling.
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
    setAutoScroll(scrolls);
}

void FileListView::EnsureVisible(int position) {
    if (QTreeWidgetItem* item = topLevelItem(position - 1)) {
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

bool FileListView::ScrollOneEntry(int direction) {
    QScrollBar* bar = verticalScrollBar();
    const int before = bar->value();
    bar->triggerAction(direction < 0 ? QAbstractSlider::SliderSingleStepSub
                                     : QAbstractSlider::SliderSingleStepAdd);
    return bar->value() != before;
}

int FileListView::ShownPositionAt(QPoint pos) const {
    const QRect shown = viewport()->rect();
    if (shown.isEmpty() || Count() == 0) return 0;
    const QPoint atTheEdge(std::clamp(pos.x(), shown.left(), shown.right()),
                           std::clamp(pos.y(), shown.top(), shown.bottom()));
    QTreeWidgetItem* item = itemAt(atTheEdge);
    if (!item && pos.y() > shown.bottom()) {
        // Below a list that ends above its lower edge: the last entry, when it is in view.
        QTreeWidgetItem* last = topLevelItem(Count() - 1);
        if (visualItemRect(last).intersects(shown)) item = last;
    }
    return item ? indexOfTopLevelItem(item) + 1 : 0;
}

void FileListView::Remove(int position) {
    if (position >= 1 && position <= Count()) delete takeTopLevelItem(position - 1);
}

namespace {

// The item data role that holds a run's mark on an entry it has still to take.
constexpr int kRunMarkRole = Qt::UserRole + 1;

}  // namespace

void FileListView::ExchangeEntries(QTreeWidgetItem* a, QTreeWidgetItem* b) {
    const QString text = a->text(0);
    const QVariant mark = a->data(0, kRunMarkRole);
    a->setText(0, b->text(0));
    a->setData(0, kRunMarkRole, b->data(0, kRunMarkRole));
    b->setText(0, text);
    b->setData(0, kRunMarkRole, mark);
}

void FileListView::setMousePointer(int pointer) {
    mousePointer_ = pointer;
    applyMousePointer();
}

void FileListView::setMouseIcon(std::optional<QCursor> icon) {
    mouseIcon_ = std::move(icon);
    applyMousePointer();
}

void FileListView::applyMousePointer() {
    switch (mousePointer_) {
        case 1:
            setCursor(Qt::ArrowCursor);
            break;
        case 11:
            setCursor(Qt::WaitCursor);
            break;
        case 99:
            setCursor(mouseIcon_ ? *mouseIcon_ : QCursor(Qt::ArrowCursor));
            break;
        default:
            unsetCursor();
            break;
    }
}

void FileListView::mousePressEvent(QMouseEvent* event) {
    if (events_)
        events_->listMousePressed(event->button(), event->modifiers(), event->position().toPoint());
    // A press on empty space keeps the selection as it is: the selected entry is the one that
    // the Delete key and a double-click (wherever it lands) remove.
    if (itemAt(event->position().toPoint())) QTreeWidget::mousePressEvent(event);
    if (events_) {
        if (QTreeWidgetItem* item = itemAt(event->position().toPoint())) {
            events_->listItemClicked(item);
        }
    }
}

void FileListView::mouseMoveEvent(QMouseEvent* event) {
    if (events_)
        events_->listMouseMoved(event->buttons(), event->modifiers(), event->position().toPoint());
    // While a button is held the owner moves the entry under the pointer; the list's own
    // handling (selecting by dragging, starting a drag, scrolling at the edges) would fight it.
    if (event->buttons() == Qt::NoButton) QTreeWidget::mouseMoveEvent(event);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (events_)
        events_->listMouseReleased(event->button(), event->modifiers(),
                                   event->position().toPoint());
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    // Only the left button's double-click removes an entry; a right or middle one is a slip.
    if (events_ && event->button() == Qt::LeftButton) events_->listDoubleClicked();
}

void FileListView::keyPressEvent(QKeyEvent* event) {
    if (events_ && events_->listKeyPressed(event->key(), event->modifiers())) return;
    QTreeWidget::keyPressEvent(event);
}

void FileListView::resizeEvent(QResizeEvent* event) {
    QTreeWidget::resizeEvent(event);
    const QScopedValueRollback fitting(fittingColumn_, true);
    setColumnWidth(0, std::max(header()->minimumSectionSize(), width() + columnSlack_));
}

namespace {

// Dropped files are always copied into the list, never moved: a source that is told "move"
// may delete its originals once the drop succeeds.
bool AcceptAsCopy(QDropEvent* event) {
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
    if (!events_ || !event->mimeData() || !events_->listAcceptsDrag(*event->mimeData()) ||
        !AcceptAsCopy(event)) {
        event->ignore();
    }
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!events_ || !event->mimeData() || !events_->listAcceptsDrag(*event->mimeData()) ||
        !AcceptAsCopy(event)) {
        event->ignore();
    }
}

void FileListView::dropEvent(QDropEvent* event) {
    if (!events_ || !event->mimeData() || !events_->listAcceptsDrag(*event->mimeData()) ||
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
            if (events_) events_->listDropped(*dropped);
        },
        Qt::QueuedConnection);
}

int FileListView::heldPosition() const {
    // A held entry that has been removed since (or cleared away) counts as none.
    return heldEntry_.isValid() && heldEntry_.model() == model() ? heldEntry_.row() + 1 : 0;
}

void FileListView::setHeldPosition(int position) {
    heldEntry_ = position > 0 ? QPersistentModelIndex(model()->index(position - 1, 0))
                              : QPersistentModelIndex();
}

namespace {

// Runs are told apart by a number no earlier run of the program has used.
quint64 NextRunNumber() {
    static quint64 last = 0;
    return ++last;
}

}  // namespace

RunEntries::RunEntries(FileListView& list) : list_(list), run_(NextRunNumber()) {
    count_ = list_.Count();
    for (int row = 0; row < count_; ++row) mark(list_.topLevelItem(row), run_);
    QAbstractItemModel* model = list_.model();
    // Whatever changes in front of the search position may have put an untaken entry there.
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft) { changedFrom(topLeft.row()); });
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first) { changedFrom(first); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first) { changedFrom(first); });
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int, const QModelIndex&, int destination) {
                changedFrom(std::min(first, destination));
            });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { changedFrom(0); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { changedFrom(0); });
}

RunEntries::~RunEntries() {
    for (int row = 0; row < list_.Count(); ++row) {
        QTreeWidgetItem* item = list_.topLevelItem(row);
        if (item->data(0, kRunMarkRole).isValid()) mark(item, QVariant());
    }
}

void RunEntries::changedFrom(int row) { firstUntaken_ = std::clamp(row, 0, firstUntaken_); }

void RunEntries::mark(QTreeWidgetItem* item, const QVariant& value) {
    const QSignalBlocker quiet(list_.model());
    item->setData(0, kRunMarkRole, value);
}

std::optional<QString> RunEntries::take() {
    for (; firstUntaken_ < list_.Count(); ++firstUntaken_) {
        QTreeWidgetItem* item = list_.topLevelItem(firstUntaken_);
        if (item->data(0, kRunMarkRole) != QVariant(run_)) continue;
        mark(item, QVariant());
        return item->text(0);
    }
    return std::nullopt;
}

bool ListContains(const QTreeWidget& list, const QString& text) {
    bool found = false;
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        if (list.topLevelItem(i)->text(0) == text) found = true;
    }
    return found;
}

}  // namespace fw
