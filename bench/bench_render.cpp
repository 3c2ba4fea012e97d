// Render speed: `velora --render` of the demo beat at 1920x1080 60 fps and
// 1280x720 30 fps, as a ratio of render time to the song's duration (below 1
// is faster than real time), with where the time went.
//
// Usage: bench_render [song] [repeats]   (default: scripts/make_demo.sh's beat, 3)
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
    };
    const Case cases[] = {{{1920, 1080}, 60}, {{1280, 720}, 30}};
    std::printf("render of %s, %d runs each; ratio = render time / song duration\n", qPrintable(song), repeats);
    for (const Case& c : cases) {
        std::vector<double> ratio, spectrum, draw, encode, convert, audio;
        for (int i = 0; i < repeats; ++i) {
            RenderJob job;
            job.song = song;
            job.output = dir.filePath("bench.mp4");
            job.size = c.size;
            job.fps = c.fps;
            RenderTimes t;
            const std::atomic<bool> never{false};
            if (render(job, never, &t, false) != 0)
                return fail("the render failed");
            ratio.push_back(t.wall / t.song_seconds);
            spectrum.push_back(t.spectrum / t.wall);
            draw.push_back(t.draw / t.wall);
            encode.push_back(t.encode / t.wall);
            convert.push_back(t.convert / t.wall);
            audio.push_back(t.audio / t.wall);
        }
        const auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
        std::printf("%dx%d %d fps: ratio %.3f (min %.3f, max %.3f) = %.2fx real time\n", c.size.width(),
                    c.size.height(), c.fps, median(ratio), *lo, *hi, 1.0 / median(ratio));
        std::printf("  busy share of the wall time (stages overlap): drawing %.0f %% + colour conversion %.0f %% "
                    "(one thread), H.264 %.0f %%, spectrum %.1f %%, audio %.1f %%\n",
                    100 * median(draw), 100 * median(convert), 100 * median(encode), 100 * median(spectrum),
                    100 * median(audio));
    }
    return 0;
}
