// The spectrum at the moment the frame is seen: when a frame reaches the
// screen, how late the sound server plays, and the user's picture offset.
#include "app/mainwindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstring>

#include "app/mainwindowform.h"
#include "app/picturemessage.h"
#include "settings/settings.h"
#include "sound/outputlatency.h"
#include "sound/spectrumtiming.h"

namespace {

// SDL drivers that play through a Pulse server (PipeWire's included), which
// can say how late it plays.
bool served_by_pulse(const char* driver)
{
    return std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pipewire") == 0;
}

}

void MainWindow::follow_output_latency()
{
    if (FMOD_System_GetOutputFormat(system, &output_rate, nullptr, &output_buffer_frames) != FMOD_OK)
        return;
    char driver[64] = "";
    if (FMOD_System_GetOutputDriver(system, driver, int(sizeof driver)) != FMOD_OK || !served_by_pulse(driver))
        return;
    output_latency = std::make_unique<OutputLatency>();
    if (!output_latency->start()) {
        output_latency.reset();
        qWarning("cannot ask the sound server for its latency: the picture counts none");
    }
}

void MainWindow::note_paint()
{
    const qint64 lag = read_frame_clock() - frame_tick_ms;
    // A paint of its own (an expose, a resize) long after the tick says
    // nothing of how late the frames are painted.
    if (lag >= 0 && lag <= animation_timer->interval())
        paint_lag_ms = lag;
}

int MainWindow::spectrum_lead()
{
    // A view, not a string made from the literal each frame.
    const bool composited = QGuiApplication::platformName().startsWith(u"wayland");
    const double delay = velora::display_delay(double(paint_lag_ms) / 1000.0, read_refresh_rate(), composited);
    return velora::spectrum_lead_frames(delay, read_output_latency(), picture_offset_ms, output_rate);
}

void MainWindow::apply_picture_offset(int ms)
{
    picture_offset_ms = velora::clamp_picture_offset(ms);
    if (settings)
        settings->show_picture_offset(picture_offset_ms);
}

void MainWindow::set_picture_offset(int ms)
{
    apply_picture_offset(ms);
    show_picture_offset();
}

void MainWindow::change_picture_offset(int delta_ms)
{
    set_picture_offset(picture_offset_ms + delta_ms);
}

void MainWindow::show_picture_offset()
{
    const bool limit =
        picture_offset_ms == velora::picture_offset_min_ms || picture_offset_ms == velora::picture_offset_max_ms;
    picture_message->show_text(QString("Picture offset %1%2 ms%3")
                                   .arg(picture_offset_ms > 0 ? "+" : "")
                                   .arg(picture_offset_ms)
                                   .arg(limit ? " (the limit)" : ""));
}
