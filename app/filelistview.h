#pragma once

#include <QCursor>
#include <QPersistentModelIndex>
#include <QTreeWidget>
#include <QVariant>
#include <optional>

class QMimeData;

namespace fw {

// What the list hands to its owner: presses, moves, releases, keys, double-clicks, and
// data dragged over or dropped on it. Positions are in the list's viewport coordinates.
class ListViewEvents {
  public:
    virtual ~ListViewEvents() = default;
    virtual void listMousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                  QPoint pos) = 0;
    virtual void listItemClicked(QTreeWidgetItem* item) = 0;
    virtual void listMouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                                QPoint pos) = 0;
    virtual void listMouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                                   QPoint pos) = 0;
    // True when the owner used the key; the list then does nothing more with it.
    virtual bool listKeyPressed(int key, Qt::KeyboardModifiers modifiers) = 0;
    virtual void listDoubleClicked() = 0;
    // True when the dragged data may be dropped.
    virtual bool listAcceptsDrag(const QMimeData& data) = 0;
    virtual void listDropped(const QMimeData& data) = 0;
};

// The file list: a one-column report list whose entries are plain path texts in the order of
// conversion. Duplicates are allowed; there is no other model behind it.
class FileListView : public QTreeWidget {
    Q_OBJECT
  public:
    explicit FileListView(QWidget* parent = nullptr);

    void setEvents(ListViewEvents* events) { events_ = events; }
    // Where the list's events go (tests hand events to the owner through it).
    ListViewEvents* events() const { return events_; }

    // Adds an entry at the end.
    void Append(const QString& text);
    // Adds entries at the end, in order, in one insertion (much faster than one by one).
    void AppendMany(const QStringList& texts);
    // The number of entries.
    int Count() const { return topLevelItemCount(); }
    // The text of entry `position`, counted from 1.
    QString Text(int position) const;
    // All entries' texts, first to last.
    QStringList Texts() const;

    // The position of the selected entry, counted from 1; 0 when none is selected.
    int SelectedPosition() const;
    // Makes entry `position` the only selected one (and the current one) without scrolling.
    void Select(int position);
    // Scrolls the list just far enough to show entry `position`.
    void EnsureVisible(int position);
    // Scrolls by one entry, towards the top (direction < 0) or the bottom; false when the
    // list already shows its end that way.
    bool ScrollOneEntry(int direction);
    // The position of the entry shown at `pos` (viewport coordinates); for a point outside
    // the list, the entry in view nearest to it: an entry out of view is never found. 0 over
    // empty space in the list.
    int ShownPositionAt(QPoint pos) const;
    // Removes entry `position`; nothing happens for a position outside the list.
    void Remove(int position);
    // Exchanges two entries in place: the rows stay, what they show and carry (the text and a
    // run's mark) changes places, so that an entry keeps its identity wherever it is moved.
    void ExchangeEntries(QTreeWidgetItem* a, QTreeWidgetItem* b);

    // The list's own pointer, apart from the window's: 0 default (the window's), 1 arrow,
    // 11 busy, 99 the picture given to setMouseIcon (the arrow while there is none).
    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int pointer);
    void setMouseIcon(std::optional<QCursor> icon);

    // The entry held for moving by dragging: whether the mouse button is down on the list,
    // and which entry travels with the pointer (it follows its row; 0 when none is held or
    // it has been removed since).
    bool holding() const { return holding_; }
    void setHolding(bool holding) { holding_ = holding; }
    int heldPosition() const;
    void setHeldPosition(int position);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void applyMousePointer();

    ListViewEvents* events_ = nullptr;
    int mousePointer_ = 0;
    std::optional<QCursor> mouseIcon_;
    bool holding_ = false;
    QPersistentModelIndex heldEntry_;
    // The column's width less the list's, and whether the list is setting it to that now.
    int columnSlack_ = 0;
    bool fittingColumn_ = false;
};

// The entries one conversion run converts: those present when it starts, each taken exactly
// once, in the list's order at the moment it is taken, wherever they are moved meanwhile.
// Entries added during the run are not among them. Each entry carries a mark of the run (an
// item data role) until it is taken; the first marked entry is looked for from a position
// before which every entry is known to be taken or unmarked, moved back whenever the list
// changes in front of it, so that a run over a long list stays linear.
class RunEntries : public QObject {
  public:
    // Marks every entry of `list` as belonging to this run.
    explicit RunEntries(FileListView& list);
    ~RunEntries() override;  // removes the marks that are left

    // How many entries the run has (the entries present at its start).
    int count() const { return count_; }
    // The text of the first entry in the list's current order that the run has not taken yet,
    // now taken; nothing when none is left.
    std::optional<QString> take();

  private:
    void changedFrom(int row);
    // Sets the mark of `item` without telling the views: nothing shows it.
    void mark(QTreeWidgetItem* item, const QVariant& value);

    FileListView& list_;
    const quint64 run_;
    int count_ = 0;
    int firstUntaken_ = 0;  // no entry before this row is the run's and untaken
};

// True when some entry of the list has exactly this text (case-sensitive).
bool ListContains(const QTreeWidget& list, const QString& text);

}  // namespace fw
