#ifndef VELORA_APP_QUEUELIST_H
#define VELORA_APP_QUEUELIST_H

#include <QListView>

#include "app/songpath.h"

// The queue over the picture: a list of the queue's songs (title, artist,
// length, the playing one marked) at the right side of the view it is
// given, so that the rings stay in sight, in the window and in clean full
// screen alike. While it has the focus, its keys come before the window's:
// Up and Down move, Enter plays, Delete removes, Ctrl+Up and Ctrl+Down
// reorder, Esc and Q hide it. It only says what the user chose; the window
// does it. GUI thread.
class QueueList : public QListView
{
    Q_OBJECT

public:
    // A child of view (the graphics view's viewport), following its size.
    explicit QueueList(QWidget* view);

    // Shown with the current song chosen and the focus, or hidden with the
    // focus back on the view.
    void show_list();
    void hide_list();

signals:
    void play_chosen(int row);
    void remove_chosen(int row);
    void move_chosen(int from, int to);
    // Files, folders or playlists dropped on the list, to add to the queue.
    void files_dropped(const SongPaths& paths);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void place();
    // Accepts a drag of the list's own rows or of local files.
    void accept_drag(QDragMoveEvent* event);
    // The row a drop at `y` (in the viewport) puts a song on.
    int drop_row(int y) const;
};

#endif
