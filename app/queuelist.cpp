/*
 * A list view laid over the graphics view's viewport that shows the song queue, one row a song
 * drawn by its own delegate. Keys, double clicks and drags become signals (play, remove, move,
 * files dropped); the window makes the edits on the model. An event filter on the viewport
 * re-places the list along its right edge whenever it is resized. Keys the list answers are
 * claimed through ShortcutOverride, so the window's shortcuts for the same keys wait until it
 * hides.
 */
#include "app/queuelist.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "app/filedrop.h"
#include "app/mainwindow.h"
#include "app/songqueue.h"

namespace {

// Clear of the menu square in the top corner and of the view's edges.
constexpr int margin = 12;
// Widest the list gets, in pixels; also the width every row's size hint asks for.
constexpr int widest = 420;
// A share of the view's width at most, so that the rings stay in sight.
constexpr double widest_share = 0.3;
// Space at each side of a row's text and above and below it; also kept between the title and the
// length.
constexpr int padding = 6;

// The keys the list answers while it has the focus; the window's shortcuts
// for them (volume, full screen) wait until it hides.
bool is_list_key(const QKeyEvent* key)
{
    // The keypad flag is masked out so Enter and the arrows of the number pad count like the main
    // ones.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Ctrl with an arrow moves the current song (see keyPressEvent); plain arrows move the
        // selection.
        return mods == Qt::NoModifier || mods == Qt::ControlModifier;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
    case Qt::Key_Q:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return mods == Qt::NoModifier;
    default:
        return false;
    }
}

// One line a song: a mark for the playing one, the title and artist, and
// the length at the right.
class SongDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws the row's background and selection with the text cleared; the delegate then
    // draws the mark, the length and the elided title over it itself.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const bool playing = index.data(SongQueue::playing_role).toBool();
        const qint64 length = index.data(SongQueue::length_role).toLongLong();
        QFont font = option.font;
        font.setBold(playing);
        painter->save();
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        const QRect area = option.rect.adjusted(padding, 0, -padding, 0);
        const QFontMetrics metrics(font);
        const QString mark = playing ? QString::fromUtf8("\u25B6") : QString();
        // The mark's width is reserved on every row, so titles line up whether or not the row
        // plays.
        const int mark_width = metrics.horizontalAdvance(QString::fromUtf8("\u25B6 "));
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, mark);
        // A negative length shows no time and takes no width, so the title runs up to the right
        // padding.
        const QString time = length >= 0 ? MainWindow::clock_text(length) : QString();
        const int time_width = metrics.horizontalAdvance(time);
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignRight, time);
        // With an area 400 wide, a mark 14 and a time 30 wide, the title gets 400 - 14 - 30 - 6 =
        // 350 pixels before it is elided.
        const QRect text_area = area.adjusted(mark_width, 0, -time_width - padding, 0);
        painter->drawText(
            text_area, Qt::AlignVCenter | Qt::AlignLeft,
            metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, text_area.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        QFont font = option.font;
        // Bold, as the playing row is drawn, so its title fits too; with uniform item sizes every
        // row takes this height.
        font.setBold(true);
        return QSize(widest, QFontMetrics(font).height() + 2 * padding);
    }
};

}

QueueList::QueueList(QWidget* view) : QListView(view)
{
    setObjectName("queue_list");
    setItemDelegate(new SongDelegate(this));
    // Thousands of songs: every row is as high as the first.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drops arrive at the viewport, not the view itself, so both accept them.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Readable over both looks' backgrounds and over the rings.
    setStyleSheet("QListView { color: white; background: rgba(0, 0, 0, 180); border: none; border-radius: 8px; }"
                  "QListView::item:selected { background: rgba(255, 255, 255, 70); }");
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            emit play_chosen(index.row());
    });
    hide();
    // Watching the view's resizes keeps the list placed beside the rings, see eventFilter.
    view->installEventFilter(this);
}

void QueueList::show_list()
{
    place();
    // Scans every row for the playing one; the first row when none plays.
    const int playing = [this] {
        for (int row = 0; model() && row < model()->rowCount(); ++row)
            if (model()->index(row, 0).data(SongQueue::playing_role).toBool())
                return row;
        return 0;
    }();
    if (model() && model()->rowCount() > 0) {
        setCurrentIndex(model()->index(playing, 0));
        scrollTo(currentIndex(), QAbstractItemView::PositionAtCenter);
    }
    show();
    raise();
    // Focus on the list sends the keys it answers here rather than to the window.
    setFocus(Qt::ShortcutFocusReason);
}

void QueueList::hide_list()
{
    const bool had_focus = hasFocus();
    hide();
    // Focus goes back to the view only when the list held it, so hiding takes no focus from
    // another widget.
    if (had_focus)
        parentWidget()->setFocus(Qt::ShortcutFocusReason);
}

bool QueueList::event(QEvent* event)
{
    // Accepting the override delivers the key to keyPressEvent instead of firing a window shortcut
    // bound to it.
    if (event->type() == QEvent::ShortcutOverride && is_list_key(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QListView::event(event);
}

void QueueList::keyPressEvent(QKeyEvent* event)
{
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    const bool control = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (control) {
            // From row 3, Ctrl+Up asks to move it to 2; from row 0 the target -1 is refused below,
            // as is one past the last row.
            const int to = row + (event->key() == Qt::Key_Up ? -1 : 1);
            if (row >= 0 && to >= 0 && to < model()->rowCount())
                emit move_chosen(row, to);
            scrollTo(currentIndex());
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (row >= 0)
            emit play_chosen(row);
        // Return and Delete are used up even with no current row, so the base view never acts on
        // them.
        return;
    case Qt::Key_Delete:
        if (row >= 0)
            emit remove_chosen(row);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Q:
        hide_list();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

bool QueueList::eventFilter(QObject* watched, QEvent* event)
{
    // Only the view's own resizes re-place the list; other events pass on unchanged.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QListView::eventFilter(watched, event);
}

void QueueList::place()
{
    const QWidget* view = parentWidget();
    // A view 1000 wide gives min(420, 300) = 300, placed at x = 1000 - 300 - 12 = 688; a view 2000
    // wide is held at 420.
    const int width = qMin(widest, int(view->width() * widest_share));
    // qMax keeps the height at 0 on a view lower than twice the margin.
    setGeometry(view->width() - width - margin, margin, width, qMax(0, view->height() - 2 * margin));
}

int QueueList::drop_row(int y) const
{
    // The row under the middle of the viewport at height y; below the last row the drop goes to
    // the last row, and -1 when the model is empty.
    const QModelIndex at = indexAt(QPoint(viewport()->width() / 2, y));
    return at.isValid() ? at.row() : model()->rowCount() - 1;
}

void QueueList::accept_drag(QDragMoveEvent* event)
{
    // Accepts rows dragged within the list and drags that carry local files; anything else is
    // refused, so the cursor shows no drop.
    if (event->source() == this || !FileDropFilter::local_files(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QueueList::dragEnterEvent(QDragEnterEvent* event)
{
    accept_drag(event);
}

void QueueList::dragMoveEvent(QDragMoveEvent* event)
{
    accept_drag(event);
}

void QueueList::dropEvent(QDropEvent* event)
{
    if (event->source() == this) {
        // Copy, not move: the view would otherwise take the dragged row out.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The dragged row is taken to be the current one, as pressing it to start the drag made it
        // current.
        const int from = currentIndex().row();
        const int to = drop_row(event->position().toPoint().y());
        // Dropping a row on itself, or into an empty list, asks for no move.
        if (from >= 0 && to >= 0 && from != to)
            emit move_chosen(from, to);
        return;
    }
    const SongPaths paths = FileDropFilter::local_files(event->mimeData());
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The window adds the dropped paths to the queue, building it from files, folders or playlists
    // alike.
    emit files_dropped(paths);
}
