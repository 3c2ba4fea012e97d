// How long the window's event loop waits while the queue of a folder of
// 20,000 songs is built and their tags are read: the gaps of a 5 ms timer,
// against the same timer's gaps in the same run with nothing being read.
// Fails when one gap in a hundred passes 50 ms, or the largest passes the
// idle run's largest by 50 ms: other programs on a shared machine delay the
// idle timer too.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

#include "app/mainwindow.h"
#include "app/songqueue.h"
#include "support.h"

namespace {

constexpr int song_count = 20000;
constexpr int tick_ms = 5;
constexpr double most_gap_ms = 50.0;

// The gaps between a timer's ticks, in ms, while `busy` says there is work.
std::vector<double> gaps_while(const std::function<bool()>& busy, int at_least_ms)
{
    std::vector<double> gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(tick_ms);
    QEventLoop loop;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        gaps.push_back((now - last) / 1e6);
        last = now;
        if (!busy() && now / 1000000 >= at_least_ms)
            loop.quit();
    });
    timer.start();
    loop.exec();
    return gaps;
}

double largest(const std::vector<double>& values)
{
    double top = 0.0;
    for (double v : values)
        top = std::max(top, v);
    return top;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[size_t(share * double(values.size() - 1))];
}

}

int main(int argc, char** argv)
{
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString song = dir.filePath("song.ogg");
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a",
                            "libvorbis", "-metadata", "title=Sine", "-metadata", "artist=Generator", song});
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return bench::fail("the song could not be made");
    // Hard links: 20,000 names, one file's bytes on the disk.
    const QString folder = dir.filePath("songs");
    QDir().mkpath(folder);
    for (int i = 0; i < song_count; ++i) {
        const QByteArray name = QFile::encodeName(folder + QString("/%1.ogg").arg(i, 5, 10, QChar('0')));
        if (link(QFile::encodeName(song).constData(), name.constData()) != 0)
            return bench::fail("the folder of songs could not be made");
    }

    MainWindow w;
    w.show();
    const std::vector<double> idle = gaps_while([] { return false; }, 2000);

    QElapsedTimer clock;
    clock.start();
    w.open_queue({QFile::encodeName(folder)}, false);
    qint64 built_ms = -1;
    const auto reading = [&] {
        if (w.queue.size() < song_count)
            return true;
        if (built_ms < 0)
            built_ms = clock.elapsed();
        return w.queue.tags(song_count - 1).length_ms < 0;
    };
    const std::vector<double> busy = gaps_while(reading, 0);
    const qint64 read_ms = clock.elapsed();
    FMOD_System_Release(w.system);

    const bench::Spread quiet = bench::spread(idle), loaded = bench::spread(busy);
    std::printf("queue of %d songs: built in %lld ms, tags read by %lld ms\n", song_count, built_ms, read_ms);
    std::printf("timer gaps idle:    %s, 99th percentile %.1f ms, largest %.1f ms\n",
                bench::show(quiet, 1.0, "%.2f", "ms", "ticks").c_str(), percentile(idle, 0.99), largest(idle));
    std::printf("timer gaps reading: %s, 99th percentile %.1f ms, largest %.1f ms\n",
                bench::show(loaded, 1.0, "%.2f", "ms", "ticks").c_str(), percentile(busy, 0.99), largest(busy));
    std::printf("median gap reading / idle: %.2f\n", loaded.median / quiet.median);
    if (percentile(busy, 0.99) > most_gap_ms)
        return bench::fail("one gap in a hundred passed " + std::to_string(most_gap_ms) + " ms while reading");
    if (largest(busy) > largest(idle) + most_gap_ms)
        return bench::fail("the window waited " + std::to_string(largest(busy)) + " ms while the tags were read");
    return 0;
}
