#include "app/keys.h"
#include "app/mainwindow.h"
#include "sound/engine_report.h"

#include <QDebug>
#include <QFile>
#include <QGraphicsRectItem>
#include <QTimer>

#include <algorithm>

#include "app/playlist.h"

void MainWindow::open_file()
{
    begin_open();
    const SongPaths paths = paths_of_text(ask_song_paths(this));
    if (paths.size() > 1 || (paths.size() == 1 && is_playlist(paths.first()))) {
        // Taken as the song once the queue is built; the play button plays it.
        open_queue(paths, false);
        return;
    }
    if (!paths.isEmpty()) {
        replace_queue(paths);
        emit queue_changed();
    }
    finish_open(paths.value(0));
}

void MainWindow::begin_open()
{
    // Open and drop go back to songs.
    return_to_songs();
    show_status(Tone::ok, "Opening file...");
    // Cleared before the dialog: its nested event loop keeps the frames
    // running, and they must not query the channel meanwhile.
    const bool was_playing = playing;
    playing = false;
    finished = false;

    release_next_sound();
    EngineReport report(*this, nullptr);
    FMOD_BOOL is_playing = 0;
    result = FMOD_Channel_IsPlaying(channel, &is_playing);
    if (report.ok(result, IsPlayingBeforeOpenCall, " in openfile()") && is_playing) {
        result = FMOD_Channel_Stop(channel);
        if (report.ok(result, StopBeforeOpenCall, " in openfile()")) {
            mark_menu_button(play_button, false);
            mark_menu_button(stop_button, true);
        }
    }
    if (was_playing)
        emit playback_changed();
}

void MainWindow::finish_open(const QByteArray& path)
{
    qDebug().noquote() << shown_path(path);

    if (!path.isEmpty()) {
        song_path = path;
        song_chosen = true;
        last_folder = QFile::decodeName(path_folder(absolute_path(path)));
        bass_peak = 0.0;
        guitar_peak = 0.0;
        high_peak = 0.0;
        show_status(Tone::ok, "Opened file", path);
    } else {
        show_status(Tone::error, "Opening failed...");
    }
}

void MainWindow::open_song()
{
    // Black for as long as the dialog is open.
    mark_menu_button(open_button, true);
    open_file();
    mark_menu_button(open_button, false);
}

void MainWindow::open_and_play(const QByteArray& path)
{
    replace_queue({path});
    emit queue_changed();
    start_song(path);
}

void MainWindow::start_song(const QByteArray& path)
{
    // The open button's path with the song given instead of asked for, then
    // the play button's.
    mark_menu_button(open_button, true);
    begin_open();
    finish_open(path);
    mark_menu_button(open_button, false);
    if (!path.isEmpty())
        toggle_play();
}

void MainWindow::choose_and_play()
{
    // Unlike the open button's, this dialog stops nothing: a cancel leaves
    // the song playing and the status as it was.
    const SongPaths paths = paths_of_text(ask_song_paths(this));
    if (!paths.isEmpty())
        open_queue(paths);
}

void MainWindow::interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent*)
{
    if (edit_mode)
        open_song();
}

void MainWindow::play_song()
{
    if (!song_path.isEmpty())
        play_file(song_path);
}

void MainWindow::play_file(const QByteArray& path)
{
    // A skip past a broken song that is still to come is overtaken.
    const quint64 move = ++queue_move;
    // The first start meets a null channel; that failure is expected and
    // goes unreported.
    result = FMOD_Channel_Stop(channel);
    release_next_sound();

    // Every start opens a new stream, so the one it replaces is freed here,
    // once its channel is silent; otherwise each play would leak a decoder.
    if (sound) {
        result = FMOD_Sound_Release(sound);
        sound = nullptr;
    }

    EngineReport report(*this, "during Stream playing...");
    result = FMOD_System_CreateStream(system, path.constData(), FMOD_SOFTWARE, nullptr, &sound);
    report.ok(result, CreateStreamCall);

    // Made after a failed open as well; the engine refuses the missing stream.
    result = FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel);
    report.ok(result, PlaySoundCall);

    read_song_details();
    finished = false;
    // The title names only a song that plays.
    show_title(report.failed() ? QByteArray() : path);
    if (report.failed() && !song_chosen)
        show_reason("no song yet: press " + key_names_of(&MainWindow::open_button) + " or drop a song here");
    else if (report.failed())
        show_reason(QString::fromUtf8(report.reason()) + ": " + QFile::decodeName(path_file_name(path)));
    if (!report.failed()) {
        playing = true;
        paused = false;
        // A new channel plays at full level.
        if (effective_volume() != 1.0)
            apply_volume();
        show_status(Tone::ok, "Playing", path);
        broken_in_row = 0;
        queue_next_sound();
    } else if (queue.size() > 1) {
        // The red status stays two seconds, then the queue goes on.
        QTimer::singleShot(2000, this, [this, move]() {
            if (move == queue_move && !playing)
                skip_broken_song();
        });
    }
    update_time_label();
    emit song_changed();
    emit playback_changed();
}

void MainWindow::toggle_play()
{
    if (!input.isEmpty() && !listening) {
        // Listening stopped (or starting): play listens again.
        if (!listen_starting)
            start_listening();
        return;
    }
    if (!playing && finished && queue.size() > 1) {
        replay_queue();
        return;
    }
    if (!playing) {
        play_file(song_path);
        // Marked whatever the outcome; the status message tells it.
        mark_menu_button(play_button, true);
        mark_menu_button(stop_button, false);
        return;
    }

    // The engine's own paused state decides, not our flag.
    EngineReport report(*this, "during play...");
    FMOD_BOOL engine_paused = 0;
    result = FMOD_Channel_GetPaused(channel, &engine_paused);
    if (!report.ok(result, GetPausedCall))
        return;

    if (engine_paused) {
        result = FMOD_Channel_SetPaused(channel, 0);
        if (!report.ok(result, ResumeCall))
            return;
        paused = false;
        show_status(Tone::ok, listening ? "Listening" : "Playing", listening ? input : song_path);
        mark_menu_button(play_button, true);
    } else {
        result = FMOD_Channel_SetPaused(channel, 1);
        if (!report.ok(result, PauseCall))
            return;
        paused = true;
        show_status(Tone::ok, "Paused", listening ? input : song_path);
        mark_menu_button(play_button, false);
    }
    emit playback_changed();
}

void MainWindow::interaction_menu_play_pressed(QGraphicsSceneMouseEvent*)
{
    if (edit_mode)
        toggle_play();
}

void MainWindow::stop_song()
{
    ++queue_move;
    if (!input.isEmpty()) {
        // Ends listening; play listens again.
        const bool was_listening = listening || listen_starting;
        end_capture();
        if (was_listening)
            show_status(Tone::ok, "Stopped", input);
        finished = false;
        mark_menu_button(stop_button, true);
        mark_menu_button(play_button, false);
        update_time_label();
        emit playback_changed();
        return;
    }
    EngineReport report(*this, "during stop...");
    result = FMOD_Channel_Stop(channel);
    release_next_sound();
    if (report.ok(result, StopCall))
        show_status(Tone::ok, "Stopped", song_path);

    playing = false;
    finished = false;
    mark_menu_button(stop_button, true);
    mark_menu_button(play_button, false);
    update_time_label();
    emit playback_changed();
}

void MainWindow::interaction_menu_stop_pressed(QGraphicsSceneMouseEvent*)
{
    if (edit_mode)
        stop_song();
}

void MainWindow::song_finished()
{
    // The engine had nothing to follow with: the next song starts now.
    if (queue.advance()) {
        emit queue_changed();
        start_song(queue.current_path());
        return;
    }
    end_queue();
}

void MainWindow::end_queue()
{
    // The rings come to rest: a song that failed to open left the last
    // spectrum of the one before it.
    std::fill_n(spectrum, spectrum_size, 0.0f);
    playing = false;
    paused = false;
    finished = true;
    mark_menu_button(play_button, false);
    show_status(Tone::ok, "Finished", song_path);
    update_time_label();
    emit playback_changed();
}
