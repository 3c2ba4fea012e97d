// Listening: the rings follow what a capture device hears (the desktop's
// sound through the default output's monitor, or a microphone) instead of a
// song. The frame code reads the spectrum of `channel` either way.
#include "app/mainwindow.h"
#include "settings/settings.h"
#include "sound/engine_report.h"

#include <QGraphicsRectItem>

QStringList MainWindow::capture_devices()
{
    QStringList names;
    int count = 0;
    if (!system || FMOD_System_GetRecordNumDrivers(system, &count) != FMOD_OK)
        return names;
    for (int id = 0; id < count; ++id) {
        char name[512] = {};
        if (FMOD_System_GetRecordDriverInfo(system, id, name, int(sizeof name)) == FMOD_OK)
            names << QString::fromUtf8(name);
    }
    return names;
}

void MainWindow::show_inputs()
{
    if (settings)
        settings->show_inputs(capture_devices(), input);
}

void MainWindow::start_input()
{
    if (input.isEmpty())
        return;
    if (!capture_devices().contains(input)) {
        const QString missing = input;
        input.clear();
        show_inputs();
        emit input_changed();
        show_status(status_text(Tone::error, "Input not found") + ": " + missing.toHtmlEscaped() + "; back to Songs");
        return;
    }
    start_listening();
}

void MainWindow::listen_at_start(const QString& device)
{
    if (!device.isEmpty()) {
        input = device;
        start_input();
        return;
    }
    const QStringList devices = capture_devices();
    if (devices.isEmpty()) {
        input.clear();
        toggle_listen();
        return;
    }
    input = devices.first();
    start_input();
}

void MainWindow::choose_input(const QString& device)
{
    if (device.isEmpty()) {
        return_to_songs();
        return;
    }
    // The song stops, as the stop button stops it.
    if (playing && !listening) {
        EngineReport report(*this, "during stop...");
        result = FMOD_Channel_Stop(channel);
        report.ok(result, StopForCaptureCall);
        playing = false;
        paused = false;
        finished = false;
    }
    end_capture();
    input = device;
    show_inputs();
    emit input_changed();
    start_listening();
}

void MainWindow::toggle_listen()
{
    if (!input.isEmpty()) {
        return_to_songs();
        return;
    }
    const QStringList devices = capture_devices();
    if (devices.isEmpty()) {
        EngineReport report(*this, "during listening...");
        int count = 0;
        result = FMOD_System_GetRecordNumDrivers(system, &count);
        // No device at all is the engine's own failure, with its code.
        report.ok(result == FMOD_OK ? FMOD_ERR_RECORD_NODRIVERS : result, CountCaptureDevicesCall);
        return;
    }
    choose_input(devices.contains(last_device) ? last_device : devices.first());
}

void MainWindow::return_to_songs()
{
    const bool was_listening = listening || listen_starting;
    end_capture();
    if (was_listening) {
        mark_menu_button(play_button, false);
        mark_menu_button(stop_button, true);
    }
    const bool changed = !input.isEmpty();
    if (changed) {
        // Neither names the device any more; the song is what play starts.
        if (song_chosen)
            show_status(Tone::ok, "Back to songs", shown_path(song_path));
        else
            show_status(Tone::ok, "Back to songs");
        show_title({});
    }
    input.clear();
    show_inputs();
    update_time_label();
    if (changed)
        emit input_changed();
    if (was_listening)
        emit playback_changed();
}

void MainWindow::end_capture()
{
    // A start under way is undone when it comes back (listening_started).
    listen_starts.overtake();
    listen_starting = false;
    if (!listening)
        return;
    EngineReport report(*this, "during stop...");
    result = FMOD_System_RecordStop(system);
    report.ok(result, StopCaptureCall);
    listening = false;
    playing = false;
    paused = false;
    channel = nullptr;
}

void MainWindow::start_listening()
{
    const int id = int(capture_devices().indexOf(input));
    if (id < 0) {
        start_input();
        return;
    }
    end_capture();
    last_device = input;
    show_inputs();
    song_length_ms = -1;
    setWindowTitle(input + QString::fromUtf8(" \u2014 Velora"));
    show_status(Tone::ok, "Opening input", input);
    listen_starting = true;
    if (listen_starts.running()) {
        // The previous open is still waiting on the sound server; this one
        // goes once it is back (listening_started).
        return;
    }
    // PulseAudio's open waits for its server, which may be slow or stuck; the
    // frames go on meanwhile.
    struct Outcome {
        FMOD_RESULT result = FMOD_OK;
        FMOD_CHANNEL* channel = nullptr;
    };
    FMOD_SYSTEM* engine = system;
    listen_starts.run(
        [engine, id]() {
            Outcome outcome;
            outcome.result = FMOD_System_RecordStart(engine, id, &outcome.channel);
            return outcome;
        },
        [this](const Outcome& outcome, bool current) { listening_started(outcome.result, outcome.channel, current); });
}

void MainWindow::listening_started(FMOD_RESULT outcome, FMOD_CHANNEL* capture, bool current)
{
    if (!current) {
        // Overtaken: stopped, back to songs, or another device chosen.
        if (outcome == FMOD_OK)
            FMOD_System_RecordStop(system);
        if (listen_starting)
            start_listening();
        return;
    }
    listen_starting = false;
    EngineReport report(*this, "during listening...");
    if (!report.ok(outcome, StartCaptureCall)) {
        // The box shows what runs: songs again, the red status says why.
        mark_menu_button(play_button, false);
        input.clear();
        show_inputs();
        emit input_changed();
        emit playback_changed();
        return;
    }
    channel = capture;
    listening = true;
    playing = true;
    paused = false;
    finished = false;
    bass_peak = 0.0;
    guitar_peak = 0.0;
    high_peak = 0.0;
    show_status(Tone::ok, "Listening", input);
    mark_menu_button(play_button, true);
    mark_menu_button(stop_button, false);
    update_time_label();
    emit playback_changed();
}

void MainWindow::capture_ended()
{
    // The capture stops itself when its device goes; what is left is freed
    // here and the songs come back.
    end_capture();
    EngineReport report(*this, "while listening: the capture device was disconnected.");
    report.ok(FMOD_ERR_RECORD_DISCONNECTED, CaptureLostCall);
    mark_menu_button(play_button, false);
    mark_menu_button(stop_button, true);
    input.clear();
    show_inputs();
    update_time_label();
    emit input_changed();
    emit playback_changed();
}
