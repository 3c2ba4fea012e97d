/*
 * Shows a render's progress on stderr. update() works out frames a second and the seconds left,
 * then either redraws a carriage-return bar on a terminal, at most every half second, or prints
 * one line per new tenth elsewhere. In a batch, batch_text() adds the batch's music done and left
 * and a finish estimate from the batch's pace so far.
 */
#include "render/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unistd.h>

QString clock_text(double seconds)
{
    // Negative times show as 0:00; e.g. 125.6 rounds to 126, shown as "2:06".
    const long long s = std::llround(std::max(0.0, seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

Progress::Progress(long long frames, double song_seconds, bool enabled, const BatchPlace* batch)
    : total_(frames), song_seconds_(song_seconds), enabled_(enabled), tty_(isatty(STDERR_FILENO) != 0),
      in_batch_(batch != nullptr), batch_(batch ? *batch : BatchPlace())
{}

void Progress::update(long long done, double elapsed)
{
    if (!enabled_ || total_ <= 0)
        return;
    const double fps = elapsed > 0.0 ? double(done) / elapsed : 0.0;
    const double left = fps > 0.0 ? double(total_ - done) / fps : 0.0;
    if (tty_) {
        // The final update always draws, so the bar reaches 100% even within half a second of the
        // last one.
        if (done < total_ && elapsed - last_ < 0.5)
            return;
        last_ = elapsed;
        draw_bar(done, fps, left);
        if (in_batch_)
            std::fprintf(stderr, "%s ", qPrintable(batch_text(done, elapsed)));
        if (done == total_)
            std::fputc('\n', stderr);
    } else {
        // E.g. 37 of 100 frames gives tenth 3; printed_ only grows, so each tenth prints once and
        // later calls in the same tenth return here.
        const int tenth = int(double(done) / double(total_) * 10);
        if (tenth <= printed_)
            return;
        printed_ = tenth;
        print_tenth(done, fps, left);
        std::fprintf(stderr, "%s\n", in_batch_ ? qPrintable("; " + batch_text(done, elapsed)) : "");
    }
    std::fflush(stderr);
}

void Progress::draw_bar(long long done, double fps, double left)
{
    const double fraction = double(done) / double(total_);
    // A batch's line carries more, and still fits 80 columns.
    const int width = in_batch_ ? 10 : 30;
    // Truncated, so the bar fills its last column only at the end.
    const int filled = int(fraction * width);
    const QString bar = QString(filled, QChar('#')) + QString(width - filled, QChar('-'));
    if (in_batch_)
        std::fprintf(stderr, "\rsong %d of %d [%s] %3d%%  ", batch_.song, batch_.songs, qPrintable(bar),
                     int(fraction * 100));
    else
        std::fprintf(stderr, "\r[%s] %3d%%  %6.1f fps  %s left ", qPrintable(bar), int(fraction * 100), fps,
                     qPrintable(clock_text(left)));
}

void Progress::print_tenth(long long done, double fps, double left)
{
    const QString song = in_batch_ ? QString("song %1 of %2: ").arg(batch_.song).arg(batch_.songs) : QString();
    std::fprintf(stderr, "velora: %srendered %d%% (%lld of %lld frames, %.1f fps, %s left)", qPrintable(song),
                 printed_ * 10, done, total_, fps, qPrintable(clock_text(left)));
}

QString Progress::batch_text(long long done, double elapsed) const
{
    const double music_done = batch_.music_done + song_seconds_ * double(done) / double(total_);
    const double music_left = std::max(0.0, batch_.music_total - music_done);
    // The batch's pace so far, music seconds a wall second, over what is left.
    const double wall = batch_.elapsed + elapsed;
    // E.g. 120 music seconds done in 60 wall seconds with 240 left gives 240 × 60 / 120 = 120 s,
    // "2:00"; "?" until there is any music or time.
    const QString eta = music_done > 0.0 && wall > 0.0 ? clock_text(music_left * wall / music_done) : QString("?");
    return QString("music %1 done, %2 left; done in about %3").arg(clock_text(music_done), clock_text(music_left), eta);
}
