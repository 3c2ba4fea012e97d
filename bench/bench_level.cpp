// The adaptive loudness on real music, in the render's own frames: a
// FrameDrawer (what `velora --render` draws with) at 60 fps, fed the engine's
// spectra at 48 kHz, each frame drawn into a small picture; the dots are read
// back from its scene. Every figure leaves out the first 3 s, the settling.
//  - pair A B: the same song at its own level (A) and 20 dB quieter (B). Each
//    ring's radius (the mean distance of its dots from the centre, a frame):
//    its spread (standard deviation over the frames) at B over A, and the
//    correlation of the two per-frame series. Targets with adaptive: the
//    ratio within 0.9..1.1, the correlation 0.95 or more.
//  - quiet FILE: a quiet acoustic recording must move the rings visibly;
//    still FILE: silence or hiss must leave them still. A ring's motion is
//    its dots' spread of distance from the centre over the frames, averaged
//    over the dots, scene units. Targets with adaptive: at least 2 in every
//    ring for quiet (four times the still limit; as recorded, a song 20 dB
//    quieter moves by 0.5 to 1), under 0.5 in every ring for still.
//  - loud FILE: the frames where any dot reaches past the scene (800 x 600
//    units). Target with adaptive: at most 0.5 % over all the loud files.
//  - cost: the level's step a frame, against the whole frame as recorded
//    (drawing included), on the loud files.
//
// Usage: bench_level ROLE FILE [ROLE FILE ...]   (pair takes two files)
// VELORA_BENCH_SECONDS: the most of each file read (default 120).
// bench/level.sh makes the files from Debian packages and runs it.
#include <QApplication>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "render/framedrawer.h"
#include "render/render.h"
#include "sound/engine/engine.h"
#include "support.h"
#include "visual/level.h"

namespace {

constexpr int fps = 60;
constexpr double settle_s = 3.0;
constexpr int rings = 3;

using Clock = std::chrono::steady_clock;

bool failed = false;

void fail(const std::string& what)
{
    failed = bench::fail(what) != 0;
}

// The 4096-value spectra of a file's frames, read as the render reads them.
bool read_spectra(const std::string& path, double most_seconds, std::vector<std::vector<float>>& frames)
{
    FMOD_SYSTEM* system = nullptr;
    if (FMOD_System_Create(&system) != FMOD_OK)
        return false;
    FMOD_SOUND* sound = nullptr;
    int rate = 0;
    unsigned length = 0;
    bool ok = FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr) == FMOD_OK
              && FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr) == FMOD_OK
              && FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK
              && FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_PCM) == FMOD_OK;
    const long long count = ok ? std::min<long long>(llround(most_seconds * fps), (long long)length * fps / rate) : 0;
    for (long long k = 0; ok && k < count; ++k) {
        std::vector<float> values(4096);
        const auto position = unsigned(std::llround(double(k) * rate / fps));
        ok = FMOD_Sound_GetSpectrumAt(sound, position, values.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
             == FMOD_OK;
        frames.push_back(std::move(values));
    }
    FMOD_System_Release(system);
    return ok && !frames.empty();
}

// What a file's frames drew, from the settling on.
struct Drawn {
    std::vector<std::array<double, rings>> radii; // each ring's mean distance, a frame
    std::array<double, rings> motion{};           // each ring's dots' spread of distance, averaged
    long long outside = 0;                        // frames with a dot past the scene
    long long frames = 0;
    double frame_us = 0.0; // a frame drawn, mean
};

Drawn draw(const std::vector<std::vector<float>>& spectra, const QString& settings)
{
    RenderJob job;
    job.size = QSize(160, 90);
    job.fps = fps;
    job.settings = settings;
    FrameDrawer drawer(job);
    if (!drawer.error().isEmpty()) {
        fail("settings: " + drawer.error().toStdString());
        return {};
    }
    MainWindow& w = drawer.window();
    QImage image(job.size, QImage::Format_RGB32);
    const QRectF scene = w.scene->sceneRect();
    const QList<QGraphicsEllipseItem*>* ring_dots[rings] = {&w.bass_ring, &w.guitar_ring, &w.high_ring};
    std::array<std::vector<double>, rings> sums, squares;
    for (int r = 0; r < rings; ++r) {
        sums[size_t(r)].assign(size_t(ring_dots[r]->size()), 0.0);
        squares[size_t(r)].assign(size_t(ring_dots[r]->size()), 0.0);
    }
    Drawn d;
    double drawing_s = 0.0;
    for (size_t k = 0; k < spectra.size(); ++k) {
        const auto start = Clock::now();
        drawer.draw(spectra[k].data(), image);
        drawing_s += std::chrono::duration<double>(Clock::now() - start).count();
        if (double(k) < settle_s * fps)
            continue;
        ++d.frames;
        bool outside = false;
        std::array<double, rings> radius{};
        for (int r = 0; r < rings; ++r) {
            const QList<QGraphicsEllipseItem*>& dots = *ring_dots[r];
            for (qsizetype j = 0; j < dots.size(); ++j) {
                const QRectF rect = dots[j]->mapRectToScene(dots[j]->rect());
                outside = outside || !scene.contains(rect);
                const double distance = std::hypot(rect.center().x(), rect.center().y());
                radius[size_t(r)] += distance / double(dots.size());
                sums[size_t(r)][size_t(j)] += distance;
                squares[size_t(r)][size_t(j)] += distance * distance;
            }
        }
        d.radii.push_back(radius);
        d.outside += outside;
    }
    d.frame_us = drawing_s / double(spectra.size()) * 1e6;
    for (int r = 0; r < rings && d.frames > 0; ++r) {
        const size_t n = sums[size_t(r)].size();
        for (size_t j = 0; j < n; ++j) {
            const double mean = sums[size_t(r)][j] / double(d.frames);
            const double variance = squares[size_t(r)][j] / double(d.frames) - mean * mean;
            d.motion[size_t(r)] += std::sqrt(std::max(0.0, variance)) / double(n);
        }
    }
    return d;
}

double spread(const std::vector<std::array<double, rings>>& radii, int r)
{
    double sum = 0.0, square = 0.0;
    for (const auto& frame : radii) {
        sum += frame[size_t(r)];
        square += frame[size_t(r)] * frame[size_t(r)];
    }
    const double n = double(radii.size());
    return n > 0 ? std::sqrt(std::max(0.0, square / n - (sum / n) * (sum / n))) : 0.0;
}

double correlation(const Drawn& a, const Drawn& b, int r)
{
    const size_t n = std::min(a.radii.size(), b.radii.size());
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    for (size_t k = 0; k < n; ++k) {
        const double x = a.radii[k][size_t(r)], y = b.radii[k][size_t(r)];
        sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y;
    }
    const double cov = sab / n - sa / n * sb / n;
    const double va = saa / n - sa / n * sa / n, vb = sbb / n - sb / n * sb / n;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

// The level's step alone, a frame, microseconds: the median of 5 rounds.
double step_us(const std::vector<std::vector<float>>& spectra)
{
    const AdaptiveLevel::Bands bands{{{0, 100}, {150, 300}, {900, 300}}};
    std::vector<double> rounds;
    for (int round = 0; round < 5; ++round) {
        AdaptiveLevel level;
        const auto start = Clock::now();
        for (size_t k = 0; k < spectra.size(); ++k)
            level.step(spectra[k].data(), int(spectra[k].size()), bands, double(k) * 1000.0 / fps);
        rounds.push_back(std::chrono::duration<double>(Clock::now() - start).count() / double(spectra.size()) * 1e6);
    }
    return bench::spread(rounds).median;
}

std::string short_name(const std::string& path)
{
    return path.size() > 40 ? "..." + path.substr(path.size() - 37) : path;
}

struct Looks {
    QString recorded, adaptive;
};

void pair_row(const std::string& a_path, const std::string& b_path, const Looks& looks, double seconds)
{
    std::vector<std::vector<float>> a, b;
    if (!read_spectra(a_path, seconds, a) || !read_spectra(b_path, seconds, b))
        return fail("cannot read " + a_path + " or " + b_path);
    const Drawn ra = draw(a, looks.recorded), rb = draw(b, looks.recorded);
    const Drawn aa = draw(a, looks.adaptive), ab = draw(b, looks.adaptive);
    const char* names[rings] = {"bass", "guitar", "high"};
    for (int r = 0; r < rings; ++r) {
        const double recorded_ratio = spread(rb.radii, r) / std::max(1e-9, spread(ra.radii, r));
        const double ratio = spread(ab.radii, r) / std::max(1e-9, spread(aa.radii, r));
        const double corr = correlation(aa, ab, r);
        std::printf("%-40s %-6s %9.2f %9.2f %7.3f %9.2f %9.2f %7.3f %7.3f\n", short_name(a_path).c_str(), names[r],
                    spread(ra.radii, r), spread(rb.radii, r), recorded_ratio, spread(aa.radii, r), spread(ab.radii, r),
                    ratio, corr);
        if (ratio < 0.9 || ratio > 1.1 || corr < 0.95)
            fail(a_path + ", " + names[r] + ": -20 dB does not draw the same picture");
    }
}

void motion_row(const char* role, const std::string& path, const Looks& looks, double seconds)
{
    std::vector<std::vector<float>> s;
    if (!read_spectra(path, seconds, s))
        return fail("cannot read " + path);
    const Drawn r = draw(s, looks.recorded), a = draw(s, looks.adaptive);
    std::printf("%-6s %-40s %7.2f %7.2f %7.2f   %7.2f %7.2f %7.2f\n", role, short_name(path).c_str(), r.motion[0],
                r.motion[1], r.motion[2], a.motion[0], a.motion[1], a.motion[2]);
    const bool quiet = std::string(role) == "quiet";
    for (double m : a.motion) {
        if (quiet && m < 2.0)
            return fail(path + ": a ring hardly moves on a quiet recording");
        if (!quiet && m >= 0.5)
            return fail(path + ": a ring moves on silence or hiss");
    }
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Each row as it comes, when the output is a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const double seconds = qEnvironmentVariableIsEmpty("VELORA_BENCH_SECONDS")
                               ? 120.0
                               : qEnvironmentVariableIntValue("VELORA_BENCH_SECONDS");
    QTemporaryDir dir;
    Looks looks{dir.filePath("recorded.ini"), dir.filePath("adaptive.ini")};
    for (const auto& [path, word] : {std::pair{looks.recorded, "as-recorded"}, std::pair{looks.adaptive, "adaptive"}}) {
        FILE* file = std::fopen(qPrintable(path), "w");
        if (!file || std::fprintf(file, "[look]\nloudness=%s\n", word) < 0 || std::fclose(file) != 0) {
            return bench::fail("cannot write " + path.toStdString());
        }
    }

    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::pair<std::string, std::string>> motions;
    std::vector<std::string> louds;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string role = argv[i];
        if (role == "pair" && i + 2 < argc) {
            pairs.emplace_back(argv[i + 1], argv[i + 2]);
            ++i;
        } else if (role == "quiet" || role == "still") {
            motions.emplace_back(role, argv[i + 1]);
        } else if (role == "loud") {
            louds.push_back(argv[i + 1]);
        } else {
            return bench::fail("unknown role " + role + " (pair, quiet, still, loud)");
        }
    }

    std::printf("Same song at 0 and -20 dB, from %.0f s on, at most %.0f s: each ring's radius spread (scene units)"
                " and its ratio -20/0 dB; correlation of the per-frame radii with adaptive (targets: ratio 0.9..1.1,"
                " correlation >= 0.95)\n",
                settle_s, seconds);
    std::printf("%-40s %-6s %9s %9s %7s %9s %9s %7s %7s\n", "song", "ring", "rec 0dB", "rec -20", "ratio", "adapt 0dB",
                "adapt -20", "ratio", "corr");
    for (const auto& [a, b] : pairs)
        pair_row(a, b, looks, seconds);

    std::printf("\nRing motion: the dots' spread of distance from the centre, mean over each ring's dots, scene units"
                " (targets with adaptive: quiet >= 2, still < 0.5, every ring)\n");
    std::printf("%-6s %-40s %23s   %23s\n", "role", "file", "as recorded: bass gtr high", "adaptive: bass gtr high");
    for (const auto& [role, path] : motions)
        motion_row(role.c_str(), path, looks, seconds);

    std::printf("\nLoud masters: frames with a dot past the scene, from %.0f s on (target with adaptive: <= 0.5 %%)\n",
                settle_s);
    std::printf("%-40s %8s %14s %14s %12s %12s\n", "song", "frames", "as recorded", "adaptive", "frame us", "level us");
    long long all = 0, outside = 0;
    for (const std::string& path : louds) {
        std::vector<std::vector<float>> s;
        if (!read_spectra(path, seconds, s)) {
            fail("cannot read " + path);
            continue;
        }
        const Drawn r = draw(s, looks.recorded), a = draw(s, looks.adaptive);
        std::printf("%-40s %8lld %13.2f%% %13.2f%% %12.1f %12.2f\n", short_name(path).c_str(), a.frames,
                    100.0 * double(r.outside) / double(std::max(1LL, r.frames)),
                    100.0 * double(a.outside) / double(std::max(1LL, a.frames)), r.frame_us, step_us(s));
        all += a.frames;
        outside += a.outside;
    }
    if (all > 0) {
        std::printf("%-40s %8lld %14s %13.2f%%\n", "all", all, "", 100.0 * double(outside) / double(all));
        if (double(outside) > 0.005 * double(all))
            fail("dots past the scene in more than 0.5 % of the loud frames");
    }
    return failed ? 1 : 0;
}
