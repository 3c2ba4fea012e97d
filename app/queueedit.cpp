// The queue on screen: the list over the picture and the edits made through
// it or the desktop's track list.
#include "app/mainwindow.h"

#include <QGraphicsView>

#include "app/mainwindowform.h"
#include "app/picturemessage.h"
#include "app/queuelist.h"

void MainWindow::connect_queue_list()
{
    queue_list = new QueueList(ui->graphicsView->viewport());
    queue_list->setModel(&queue);
    connect(queue_list, &QueueList::play_chosen, this, &MainWindow::play_queue_entry);
    connect(queue_list, &QueueList::remove_chosen, this, &MainWindow::remove_from_queue);
    connect(queue_list, &QueueList::move_chosen, this, &MainWindow::reorder_queue);
    connect(queue_list, &QueueList::files_dropped, this, [this](const SongPaths& paths) { add_to_queue(paths); });
}

void MainWindow::toggle_queue_list()
{
    if (queue_list->isVisible())
        queue_list->hide_list();
    else
        queue_list->show_list();
}

void MainWindow::step_back()
{
    if (queue_list->isVisible())
        queue_list->hide_list();
    else
        leave_fullscreen();
}

void MainWindow::remove_from_queue(int row)
{
    if (row < 0 || row >= queue.size())
        return;
    const bool was_current = row == queue.current();
    const bool followed = !queue.at_last_place();
    const QString name = queue.data(queue.index(row), SongQueue::title_role).toString();
    queue.remove(row);
    if (was_current) {
        if (playing && followed) {
            play_queue_entry(queue.current());
        } else {
            if (playing)
                stop_song();
            // Play starts the song that now stands in its place.
            if (!queue.empty())
                song_path = queue.current_path();
        }
    }
    follow_queue_rows();
    picture_message->show_text("Removed: " + name);
    emit queue_changed();
}

void MainWindow::reorder_queue(int from, int to)
{
    queue.move(from, to);
    follow_queue_rows();
    emit queue_changed();
}

void MainWindow::follow_queue_rows()
{
    // The song opened to follow keeps its place in the engine if it is still
    // the one that follows.
    if (next_index >= 0) {
        const int row = queue.row_of(next_song_id);
        if (row < 0)
            release_next_sound();
        else
            next_index = row;
    }
    queue_next_sound();
    if (song_chosen)
        update_window_title(song_path);
}
