// Render speed: `velora --render` of the demo beat at 1920x1080 60 fps and
// 1280x720 30 fps, as a ratio of render time to the song's duration (below 1
// is faster than real time), with where the time went.
//
// Usage: bench_render [song] [repeats]   (default: scripts/make_demo.sh's beat, 3)
// The first case, one drawing thread, is the baseline the others are compared to.
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "render/render.h"

namespace {

int fail(const char* message)
{
    std::printf("FAILED: %s\n", message);
    return 1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QString song = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    if (song.isEmpty()) {
        song = dir.filePath("demo-beat.mp3");
        const QString script = QString(VELORA_SOURCE_DIR) + "/scripts/make_demo.sh";
        if (QProcess::execute("bash", {script, song}) != 0)
            return fail("cannot make the demo beat (scripts/make_demo.sh)");
    }
    struct Case {
        QSize size;
        int fps;
        int draw_threads; // 0: the command's default
        const char* preset;
    };
    // The first is the baseline: one drawing thread and libx264's "veryfast",
    // as before the drawing was spread over threads; then each change alone.
    std::vector<Case> cases = {{{1920, 1080}, 60, 1, "veryfast"},
                               {{1920, 1080}, 60, 0, "veryfast"},
                               {{1920, 1080}, 60, 1, Mp4Writer::default_preset},
                               {{1920, 1080}, 60, 0, Mp4Writer::default_preset},
                               {{1280, 720}, 30, 0, Mp4Writer::default_preset}};
    // VELORA_BENCH_DRAW_THREADS="1 2 3": more 1920x1080 cases, one per count.
    for (const QString& n : qEnvironmentVariable("VELORA_BENCH_DRAW_THREADS").split(' ', Qt::SkipEmptyParts))
        cases.push_back({{1920, 1080}, 60, n.toInt(), Mp4Writer::default_preset});
    std::printf("render of %s, %d runs each, the cases taking turns (so that a change in the machine's load "
                "falls on all of them); ratio = render time / song duration\n",
                qPrintable(song), repeats);
    struct Figures {
        std::vector<double> ratio, spectrum, draw, encode, convert, audio;
        int threads = 0;
    };
    std::vector<Figures> figures(cases.size());
    for (int i = 0; i < repeats; ++i) {
        for (size_t n = 0; n < cases.size(); ++n) {
            const Case& c = cases[n];
            RenderJob job;
            job.song = song;
            job.output = dir.filePath("bench.mp4");
            job.size = c.size;
            job.fps = c.fps;
            job.draw_threads = c.draw_threads;
            job.encoder_preset = c.preset;
            RenderTimes t;
            const std::atomic<bool> never{false};
            if (render(job, never, &t, false) != 0)
                return fail("the render failed");
            if (t.song_seconds <= 0.0 || t.wall <= 0.0 || t.frames <= 0)
                return fail("the render reported no duration");
            Figures& f = figures[n];
            f.threads = t.draw_threads;
            f.ratio.push_back(t.wall / t.song_seconds);
            const double ms = 1000.0 / double(t.frames);
            f.spectrum.push_back(t.spectrum * ms);
            f.draw.push_back(t.draw * ms);
            f.encode.push_back(t.encode * ms);
            f.convert.push_back(t.convert * ms);
            f.audio.push_back(t.audio / t.wall);
        }
    }
    const double baseline = median(figures[0].ratio);
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const Figures& f = figures[n];
        const auto [lo, hi] = std::minmax_element(f.ratio.begin(), f.ratio.end());
        std::printf("%dx%d %d fps, %d drawing thread(s)%s, %s: ratio %.3f (min %.3f, max %.3f) = %.2fx real time",
                    c.size.width(), c.size.height(), c.fps, f.threads, c.draw_threads == 0 ? " (default)" : "", c.preset,
                    median(f.ratio), *lo, *hi, 1.0 / median(f.ratio));
        if (c.size == cases[0].size && c.fps == cases[0].fps)
            std::printf(", %.2fx the baseline's speed", baseline / median(f.ratio));
        std::printf("\n  busy time per frame: drawing %.2f ms + colour conversion %.2f ms (summed over the drawing "
                    "threads), H.264 %.2f ms (encoding thread), spectrum %.2f ms; audio %.0f %% of the wall time\n",
                    median(f.draw), median(f.convert), median(f.encode), median(f.spectrum), 100 * median(f.audio));
    }
    return 0;
}
