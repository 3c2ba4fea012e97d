// The window's queue: building it from what the user gives, moving through
// it, its modes, and the join to the next song that the engine makes.
#include "app/mainwindow.h"

#include <QFile>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

#include "app/picturemessage.h"
#include "app/playlist.h"
#include "app/queuebuild.h"
#include "app/queuebuildthread.h"

namespace {

// P this far into a song starts it over instead of going back, as players do.
constexpr qint64 restart_after_ms = 3000;
// The limit of a queue stays over the picture longer: songs were left out.
constexpr int limit_message_ms = 10000;
// How often the status counts the songs found while a build runs.
constexpr int build_watch_ms = 100;

QString finding_songs(int found)
{
    return MainWindow::status_text(MainWindow::Tone::ok, QString::fromUtf8("Finding songs\u2026")) + " "
           + QLocale(QLocale::English).toString(found);
}

}

void MainWindow::open_queue(const SongPaths& inputs, bool play)
{
    cancel_build();
    if (inputs.isEmpty())
        return;
    // One plain file is the open button's song, opened as it always was.
    struct stat info;
    const QByteArray& first = inputs.first();
    if (inputs.size() == 1 && !is_playlist(first) && !(stat(first.constData(), &info) == 0 && S_ISDIR(info.st_mode))) {
        if (play) {
            open_and_play(first);
        } else {
            replace_queue(inputs);
            emit queue_changed();
            finish_open(first);
        }
        return;
    }
    building = start_queue_build(inputs);
    if (!building) {
        show_status(Tone::error, "Could not start finding songs: the system refused a thread");
        return;
    }
    build_plays = play;
    show_status(finding_songs(0));
    start_build_watch();
}

void MainWindow::add_to_queue(const SongPaths& inputs, int row, bool play)
{
    if (inputs.isEmpty())
        return;
    // Adds share the one bound of a queue, as a build's songs do.
    const int room = most_queued_songs - queue.size();
    if (room <= 0) {
        show_status(Tone::error, QString("Nothing added: a queue holds no more than %1 songs")
                                     .arg(QLocale(QLocale::English).toString(most_queued_songs)));
        return;
    }
    std::shared_ptr<QueueBuildTask> task = start_queue_build(inputs, room);
    if (!task) {
        show_status(Tone::error, "Could not start finding songs: the system refused a thread");
        return;
    }
    adding.append({task, row, play});
    start_build_watch();
}

void MainWindow::start_build_watch()
{
    if (!build_watch) {
        build_watch = new QTimer(this);
        build_watch->setInterval(build_watch_ms);
        connect(build_watch, &QTimer::timeout, this, &MainWindow::watch_builds);
    }
    if (!build_watch->isActive())
        build_watch->start();
}

void MainWindow::watch_builds()
{
    take_tags();
    watch_build();
    watch_adds();
    if (!building && adding.isEmpty() && tag_reads.isEmpty())
        build_watch->stop();
}

void MainWindow::cancel_build()
{
    if (building)
        building->control.cancelled = true;
    building.reset();
}

void MainWindow::watch_build()
{
    if (!building)
        return;
    if (!building->done.load(std::memory_order_acquire)) {
        show_status(finding_songs(building->control.found.load(std::memory_order_relaxed)));
        return;
    }
    const std::shared_ptr<QueueBuildTask> task = std::exchange(building, nullptr);
    queue_built(task->result, build_plays);
    if (!task->result.songs.isEmpty())
        follow_tags(task, queue.id(0));
}

void MainWindow::watch_adds()
{
    // In the order asked, so that two adds at the end keep theirs.
    while (!adding.isEmpty() && adding.first().task->done.load(std::memory_order_acquire)) {
        const PendingAdd add = adding.takeFirst();
        const int row = add.row < 0 ? queue.size() : qMin(add.row, queue.size());
        queue_added(add.task->result, row, add.play);
        if (!add.task->result.songs.isEmpty())
            follow_tags(add.task, queue.id(row));
    }
}

void MainWindow::follow_tags(const std::shared_ptr<QueueBuildTask>& task, quint64 first_id)
{
    tag_reads.append({task, first_id});
    start_build_watch();
}

void MainWindow::take_tags()
{
    for (auto it = tag_reads.begin(); it != tag_reads.end();) {
        // Done is set with the last tags: seen first, nothing comes after the take.
        const bool done = it->task->tags_done.load(std::memory_order_acquire);
        const QList<SongTags> tags = it->task->take_tags();
        queue.set_tags(it->next_id, tags);
        it->next_id += tags.size();
        it = done ? tag_reads.erase(it) : it + 1;
    }
}

void MainWindow::cancel_tag_reads()
{
    for (const TagRead& read : std::as_const(tag_reads))
        read.task->control.cancelled = true;
    tag_reads.clear();
}

void MainWindow::replace_queue(const SongPaths& songs)
{
    cancel_tag_reads();
    queue.set_songs(songs);
    if (songs.isEmpty())
        return;
    if (std::shared_ptr<QueueBuildTask> task = start_tag_read(songs))
        follow_tags(task, queue.id(0));
}

void MainWindow::queue_built(const QueueBuild& build, bool play)
{
    const QStringList notes = queue_build_notes(build);
    if (build.songs.isEmpty()) {
        // What plays goes on playing.
        show_status(status_text(Tone::error, "Nothing to play: no audio files found")
                    + (notes.isEmpty() ? QString() : " (" + notes.join("; ").toLower().toHtmlEscaped() + ")"));
        return;
    }
    cancel_tag_reads();
    queue.set_songs(build.songs);
    emit queue_changed();
    if (play) {
        play_queue_entry(queue.current());
    } else {
        finish_open(queue.current_path());
        update_window_title(song_path);
    }
    if (!notes.isEmpty())
        picture_message->show_text(notes.join("; "), build.limit_reached ? limit_message_ms : PictureMessage::shown_ms);
}

void MainWindow::queue_added(const QueueBuild& build, int row, bool play)
{
    const QStringList notes = queue_build_notes(build);
    if (build.songs.isEmpty()) {
        show_status(status_text(Tone::error, "Nothing to add: no audio files found")
                    + (notes.isEmpty() ? QString() : " (" + notes.join("; ").toLower().toHtmlEscaped() + ")"));
        return;
    }
    const bool was_empty = queue.empty();
    queue.insert(row, build.songs);
    follow_queue_rows();
    emit queue_changed();
    if (play) {
        play_queue_entry(row);
    } else if (was_empty && !playing) {
        finish_open(queue.current_path());
        update_window_title(song_path);
    }
    const QString added = build.songs.size() == 1 ? "Added: " + shown_path(path_file_name(build.songs.first()))
                                                  : QString("Added %1 songs").arg(build.songs.size());
    picture_message->show_text(notes.isEmpty() ? added : added + "; " + notes.join("; "),
                               build.limit_reached ? limit_message_ms : PictureMessage::shown_ms);
}

void MainWindow::play_queue_entry(int index)
{
    if (move_start)
        move_start->stop();
    queue.go_to(index);
    emit queue_changed();
    start_song(queue.current_path());
}

void MainWindow::resume_from(const SongPaths& songs, int index, qint64 position)
{
    replace_queue(songs);
    emit queue_changed();
    play_queue_entry(index);
    // A song gone since shows its red status, as any other would.
    if (!playing)
        return;
    if (position > 0)
        seek_to(position);
    toggle_play();
}

void MainWindow::move_in_queue(int index)
{
    queue.go_to(index);
    emit queue_changed();
    if (!move_start) {
        move_start = new QTimer(this);
        move_start->setSingleShot(true);
        connect(move_start, &QTimer::timeout, this, [this]() { start_song(queue.current_path()); });
    }
    // Started by the next frame: moves before it only move the place.
    if (!move_start->isActive())
        move_start->start(frame_interval_ms);
}

void MainWindow::skip_broken_song()
{
    // Every song failed in turn: going round again would fail again.
    const int to = ++broken_in_row < queue.size() ? queue.next() : -1;
    if (to >= 0)
        play_queue_entry(to);
    else
        end_queue();
}

void MainWindow::replay_queue()
{
    queue.restart();
    play_queue_entry(queue.current());
}

void MainWindow::next_song()
{
    const int to = queue.next();
    if (to >= 0)
        move_in_queue(to);
}

void MainWindow::previous_song()
{
    const int to = queue.previous();
    // A move still to start has not played yet: P goes on back.
    const bool moving = move_start && move_start->isActive();
    if (playing && !listening && !moving && (to < 0 || position_ms() > restart_after_ms)) {
        seek_to(0);
        return;
    }
    if (to >= 0)
        move_in_queue(to);
}

void MainWindow::set_repeat(SongQueue::Repeat repeat)
{
    queue.set_repeat(repeat);
    picture_message->show_text("Repeat: " + repeat_name(repeat));
    queue_next_sound();
    emit queue_changed();
}

void MainWindow::show_queue_modes()
{
    QStringList on;
    if (queue.repeat() != SongQueue::Repeat::off)
        on << "Repeat " + repeat_name(queue.repeat());
    if (queue.shuffle())
        on << "Shuffle";
    mode_label->setText(on.join("  "));
}

void MainWindow::cycle_repeat()
{
    set_repeat(queue.cycle_repeat());
}

void MainWindow::set_shuffle(bool on)
{
    queue.set_shuffle(on);
    picture_message->show_text(on ? "Shuffle on" : "Shuffle off");
    update_window_title(song_path);
    queue_next_sound();
    emit queue_changed();
}

void MainWindow::toggle_shuffle()
{
    set_shuffle(!queue.shuffle());
}

void MainWindow::update_window_title(const QByteArray& path)
{
    QStringList parts;
    parts << (song_title.isEmpty() ? shown_path(path_file_name(path)) : song_title);
    if (!song_artist.isEmpty())
        parts << song_artist;
    if (queue.size() >= 2)
        parts.last() += QString(" (%1/%2)").arg(queue.place()).arg(queue.size());
    parts << "Velora";
    setWindowTitle(parts.join(QString::fromUtf8(" \u2014 ")));
}

void MainWindow::release_next_sound()
{
    // An open still under way is dropped when it comes back.
    next_opens.overtake();
    next_index = -1;
    // Released, it is off the channel too.
    if (next_sound)
        FMOD_Sound_Release(std::exchange(next_sound, nullptr));
}

void MainWindow::queue_next_sound()
{
    const int to = playing ? queue.following() : -1;
    if (to == next_index)
        return;
    release_next_sound();
    if (to < 0)
        return;
    next_index = to;
    next_song_id = queue.id(to);
    // Opened and probed on a thread of its own, so the frame never waits
    // for the disk; the engine then decodes it ahead of the join.
    struct Outcome {
        FMOD_RESULT result = FMOD_OK;
        FMOD_SOUND* sound = nullptr;
    };
    const QByteArray name = queue.songs()[to];
    FMOD_SYSTEM* engine = system;
    next_opens.run(
        [engine, name]() {
            Outcome outcome;
            outcome.result = FMOD_System_CreateStream(engine, name.constData(), FMOD_SOFTWARE, nullptr, &outcome.sound);
            return outcome;
        },
        [this](const Outcome& outcome, bool current) { next_opened(outcome.result, outcome.sound, current); });
}

void MainWindow::next_opened(FMOD_RESULT opened, FMOD_SOUND* following, bool current)
{
    // A song that cannot be opened or queued is left to the end of the one
    // before, which then opens it the usual way and shows why it failed.
    if (!current || opened != FMOD_OK || !playing || FMOD_Channel_QueueSound(channel, following) != FMOD_OK) {
        if (following)
            FMOD_Sound_Release(following);
        return;
    }
    next_sound = following;
}

void MainWindow::follow_channel_song()
{
    if (!next_sound)
        return;
    FMOD_SOUND* heard = nullptr;
    if (FMOD_Channel_GetCurrentSound(channel, &heard) != FMOD_OK || heard != next_sound)
        return;
    // The join is heard: the window takes the new song as play_file would
    // have, without a gap.
    FMOD_Sound_Release(sound);
    sound = std::exchange(next_sound, nullptr);
    queue.go_to(std::exchange(next_index, -1));
    next_opens.overtake();
    song_path = queue.current_path();
    last_folder = QFile::decodeName(path_folder(absolute_path(song_path)));
    read_song_details();
    show_title(song_path);
    show_status(Tone::ok, "Playing", shown_path(song_path));
    update_time_label();
    emit queue_changed();
    emit song_changed();
    queue_next_sound();
}
