/*
 * Reads the current song's length and tags from FMOD, turns the play position into clock text for
 * the seek bar and time label, seeks, and keeps the volume and mute state it applies to the
 * channel. The methods share the window's sound, channel, playing, listening and finished state,
 * the song length and the volume. Seeking and volume changes reach the engine only while a song
 * plays and nothing is captured, and each engine call's result is checked through an EngineReport.
 */
#include "app/mainwindow.h"

#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <limits>

#include "app/keys.h"
#include "app/mainwindowform.h"
#include "app/picturemessage.h"
#include "app/seekbar.h"
#include "sound/engine_report.h"

namespace {

// Any engine error gives an empty string; a tag found is trimmed of surrounding space.
QString tag(FMOD_SOUND* sound, const char* name)
{
    char value[512] = {};
    if (FMOD_Sound_GetTag(sound, name, value, int(sizeof value)) != FMOD_OK)
        return {};
    return QString::fromUtf8(value).trimmed();
}

}

QString MainWindow::clock_text(qint64 ms)
{
    // Example: 3725000 ms is 3725 s, so h 1, m 2, s 5 and "1:02:05"; 65000 ms gives "1:05"; a
    // negative time shows "0:00".
    const qint64 seconds = qMax<qint64>(ms, 0) / 1000;
    const qint64 h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QString("%1:%2:%3").arg(h).arg(m, 2, 10, QChar('0')).arg(s, 2, 10, QChar('0'));
    return QString("%1:%2").arg(m).arg(s, 2, 10, QChar('0'));
}

QString MainWindow::time_text(qint64 position_ms, qint64 length_ms)
{
    // A negative length, as read_song_details leaves an unknown one, shows no text.
    if (length_ms < 0)
        return {};
    return clock_text(position_ms) + " / " + clock_text(length_ms);
}

void MainWindow::read_song_details()
{
    // Everything is cleared first, so with no sound or a failed read nothing of the previous song
    // remains.
    song_length_ms = -1;
    song_title.clear();
    song_artist.clear();
    song_album.clear();
    song_track = 0;
    unsigned int length = 0;
    if (sound && FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_MS) == FMOD_OK)
        song_length_ms = length;
    if (sound) {
        song_title = tag(sound, "title");
        song_artist = tag(sound, "artist");
        song_album = tag(sound, "album");
        // "3" or "3/12".
        song_track = tag(sound, "track").section('/', 0, 0).toInt();
    }
    // The list shows what the engine found, which may come before the
    // queue's own reading.
    if (sound && queue.current_path() == song_path)
        queue.set_tags(queue.id(queue.current()), {SongTags{song_title, song_artist, song_length_ms}});
}

void MainWindow::show_title(const QByteArray& path)
{
    if (path.isEmpty())
        setWindowTitle("Velora");
    else
        update_window_title(path);
}

qint64 MainWindow::position_ms()
{
    // A finished song stands at its end, 0 if its length is unknown; stopped or a failed query
    // reports 0.
    if (finished)
        return qMax<qint64>(song_length_ms, 0);
    if (!playing)
        return 0;
    unsigned int position = 0;
    if (FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS) != FMOD_OK)
        return 0;
    return position;
}

void MainWindow::update_time_label()
{
    const qint64 position = position_ms();
    // A length of -1 hides the song's extent while capturing or before any song is chosen.
    seek_bar->show_place(position, listening || !song_chosen ? -1 : song_length_ms);
    // Four ticks in five show the same second: the text is not built again.
    const std::pair<qint64, qint64> shown{qMax<qint64>(position, 0) / 1000, listening ? -2 : song_length_ms};
    const bool timed = listening || song_chosen;
    // -2 sets listening apart from any song length, even the unknown -1. Positions 12300 and 12900
    // ms both give second 12, so the later tick returns here. The hint resets shown_time to {-1,
    // -1}, which no real second matches, so the next timed tick rebuilds.
    if (timed && shown == shown_time)
        return;
    shown_time = timed ? shown : std::pair<qint64, qint64>{-1, -1};
    // Listening has no length: the time listened alone.
    QString text = listening ? clock_text(position) : time_text(position, song_length_ms);
    if (!timed)
        text = "Drop a song here or press " + key_names_of(&MainWindow::open_button);
    // Unchanged most ticks; setting the same text would still repaint the bar.
    if (time_label->text() != text)
        time_label->setText(text);
}

void MainWindow::seek_to(qint64 position)
{
    if (!playing || listening)
        return;
    const qint64 target = qMax<qint64>(position, 0);
    // A target past the end ends the channel; the next frame reports it.
    const unsigned int at = unsigned(qMin<qint64>(target, std::numeric_limits<unsigned int>::max()));
    EngineReport report(*this, "during seek...");
    result = FMOD_Channel_SetPosition(channel, at, FMOD_TIMEUNIT_MS);
    // On failure the seek ends here, with no message and no seeked signal.
    if (!report.ok(result, SeekCall))
        return;
    update_time_label();
    picture_message->show_text(time_text(target, song_length_ms));
    emit seeked(target);
}

void MainWindow::seek_by(qint64 delta_ms)
{
    // A backward step past the start ends at 0 through seek_to's clamp.
    if (playing)
        seek_to(position_ms() + delta_ms);
}

double MainWindow::effective_volume() const
{
    return muted ? 0.0 : volume;
}

void MainWindow::apply_volume()
{
    // Nothing captured is heard.
    if (!playing || listening)
        return;
    EngineReport report(*this, "during volume change...");
    result = FMOD_Channel_SetVolume(channel, float(effective_volume()));
    report.ok(result, SetVolumeCall);
}

void MainWindow::show_volume()
{
    picture_message->show_text(muted ? QString("Muted") : QString("Volume %1 %").arg(int(std::lround(volume * 100))));
}

void MainWindow::set_volume(double v)
{
    if (std::isnan(v))
        return;
    const double clamped = qBound(0.0, v, 1.0);
    // Unmuting counts as a change even at the same level; the message shows every time, the signal
    // only on change.
    const bool changed = clamped != volume || muted;
    volume = clamped;
    // Setting a level unmutes, as in other players.
    muted = false;
    apply_volume();
    show_volume();
    if (changed)
        emit volume_changed();
}

void MainWindow::turn_wheel(int angle_delta)
{
    // 120 is one notch of a common mouse wheel.
    constexpr int notch = 120;
    // Partial notches add up: two deltas of 60 make one notch and 5 %; -130 gives -1 notch, since
    // division truncates toward zero, and leaves -10.
    wheel_rest += angle_delta;
    const int notches = wheel_rest / notch;
    if (notches == 0)
        return;
    wheel_rest -= notches * notch;
    change_volume(5 * notches);
}

// Example: a volume of 0.473 plus 5 gives lround(52.3) = 52, so 0.52.
void MainWindow::change_volume(int delta_percent)
{
    // Whole percents, so that steps of 5 land on the marks again.
    set_volume(std::lround(volume * 100 + delta_percent) / 100.0);
}

void MainWindow::toggle_mute()
{
    muted = !muted;
    apply_volume();
    show_volume();
    emit volume_changed();
}

void MainWindow::init_sound_engine()
{
    EngineReport report(*this, "during initialization of FMOD Ex...");
    result = create_sound_system(&system);
    report.ok(result, CreateSystemCall);
    // 32 is the number of channels the system may play at once.
    result = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    report.ok(result, InitSystemCall);
    if (!report.failed())
        show_status(Tone::ok, "FMOD Ex Sound Engine initialized successful.");
}
