// The Look options on real music, in the frame code the window and the render
// share (an offline window fed the engine's spectra at 60 fps):
//  - motion: the mean absolute change of the 700 dots' distances from the
//    centre between consecutive frames, as measured against released (the
//    target: released at most half of it);
//  - kicks: swells a song starts, by level and by onset;
//  - cost: what each option adds to a frame (the motion step, and the short
//    spectrum's fetch for onsets) against the whole frame with no option, in
//    the same run (the target: under 0.1 ms a frame).
//
// Usage: bench_look [song ...]   (default: demo/demo-beat.mp3, made by
// scripts/make_demo.sh; the first 30 s of each)
#include <QApplication>
#include <QGraphicsEllipseItem>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/mainwindow.h"
#include "sound/engine/engine.h"
#include "support.h"

namespace {

constexpr int fps = 60;
constexpr double seconds = 30.0;
constexpr int rounds = 5;

using Clock = std::chrono::steady_clock;

// The spectra of a song's frames: 4096 values then the 1024 of the onsets' own.
struct Song {
    std::vector<std::vector<float>> frames;
    double fetch_long_us = 0.0;  // one 4096-value spectrum, mean
    double fetch_short_us = 0.0; // one 1024-value spectrum, mean
};

bool read_song(const char* path, Song& song)
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    int rate = 0;
    if (FMOD_System_Create(&system) != FMOD_OK)
        return false;
    bool ok = FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr) == FMOD_OK
              && FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr) == FMOD_OK
              && FMOD_System_CreateStream(system, path, FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK;
    const int long_values = 4096, short_values = KickOnset::onset_values;
    double long_s = 0.0, short_s = 0.0;
    for (int k = 0; ok && k < int(seconds * fps); ++k) {
        std::vector<float> values(size_t(long_values + short_values));
        const auto position = unsigned(std::llround(double(k) * rate / fps));
        const auto t0 = Clock::now();
        ok =
            FMOD_Sound_GetSpectrumAt(sound, position, values.data(), long_values, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
            == FMOD_OK;
        const auto t1 = Clock::now();
        ok = ok
             && FMOD_Sound_GetSpectrumAt(sound, position, values.data() + long_values, short_values, 0,
                                         FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
                    == FMOD_OK;
        const auto t2 = Clock::now();
        long_s += std::chrono::duration<double>(t1 - t0).count();
        short_s += std::chrono::duration<double>(t2 - t1).count();
        song.frames.push_back(std::move(values));
    }
    FMOD_System_Release(system);
    if (!ok || song.frames.empty())
        return false;
    song.fetch_long_us = long_s / double(song.frames.size()) * 1e6;
    song.fetch_short_us = short_s / double(song.frames.size()) * 1e6;
    return true;
}

// An offline window with the look, fed frame k of the song before each frame.
struct Player {
    explicit Player(const LookOptions& look) { w.look = look; }
    MainWindow w{nullptr, MainWindow::Start::offline};
    int k = 0;
    void load(const Song& song)
    {
        const std::vector<float>& values = song.frames[size_t(k)];
        std::copy(values.begin(), values.begin() + w.spectrum_size, w.spectrum);
        std::copy(values.begin() + w.spectrum_size, values.end(), w.motion.onset_spectrum.begin());
        const double time = double(k) * 1000.0 / fps;
        w.read_picture_clock = [time] { return time; };
        ++k;
    }
};

// Each dot's distance from the centre, then each dot's own radius.
std::vector<double> dot_shapes(const MainWindow& w)
{
    std::vector<double> out;
    for (const auto* ring : {&w.bass_ring, &w.guitar_ring, &w.high_ring}) {
        for (const QGraphicsEllipseItem* dot : *ring) {
            const QPointF centre = dot->pos() + dot->rect().center();
            out.push_back(std::hypot(centre.x(), centre.y()));
        }
    }
    for (const auto* ring : {&w.bass_ring, &w.guitar_ring, &w.high_ring})
        for (const QGraphicsEllipseItem* dot : *ring)
            out.push_back(dot->rect().width() / 2);
    return out;
}

struct Motion {
    // Mean absolute change between consecutive frames, scene units: of the
    // dots' distances from the centre, and of their own radii.
    double change = 0.0;
    double size_change = 0.0;
    int kicks = 0; // swells started
};

Motion play(const Song& song, const LookOptions& look)
{
    Player p(look);
    Motion m;
    std::vector<double> before;
    double sum = 0.0, size_sum = 0.0;
    long long count = 0;
    bool kick = false;
    for (size_t k = 0; k < song.frames.size(); ++k) {
        p.load(song);
        p.w.draw_animation();
        m.kicks += p.w.motion.kick() && !kick;
        kick = p.w.motion.kick();
        const std::vector<double> now = dot_shapes(p.w);
        const size_t dots = now.size() / 2;
        if (!before.empty()) {
            for (size_t i = 0; i < dots; ++i, ++count) {
                sum += std::fabs(now[i] - before[i]);
                size_sum += std::fabs(now[dots + i] - before[dots + i]);
            }
        }
        before = now;
    }
    m.change = count ? sum / double(count) : 0.0;
    m.size_change = count ? size_sum / double(count) : 0.0;
    return m;
}

// Microseconds a frame: the whole frame slot, and the motion step alone.
void time_frames(const Song& song, const LookOptions& look, double& frame_us, double& step_us)
{
    Player p(look);
    double frame_s = 0.0, step_s = 0.0;
    const size_t n = song.frames.size();
    for (size_t k = 0; k < n; ++k) {
        p.load(song);
        const auto t0 = Clock::now();
        p.w.draw_animation();
        frame_s += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    // The step again on the same frames, apart.
    PictureMotion motion;
    std::vector<float> onset(KickOnset::onset_values);
    for (size_t k = 0; k < n; ++k) {
        const std::vector<float>& values = song.frames[k];
        std::copy(values.begin() + 4096, values.end(), motion.onset_spectrum.begin());
        const auto t0 = Clock::now();
        motion.step(look, values.data(), 4096, 17, 0.06, double(k) * 1000.0 / fps);
        step_s += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    frame_us = frame_s / double(n) * 1e6;
    step_us = step_s / double(n) * 1e6;
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i)
        paths.push_back(argv[i]);
    if (paths.empty())
        paths.push_back("demo/demo-beat.mp3");

    LookOptions plain, onset, smoothed, both;
    onset.kick = 1;
    smoothed.motion = 1;
    if (!qEnvironmentVariableIsEmpty("VELORA_BENCH_RELEASE_MS"))
        smoothed.release_ms = qEnvironmentVariableIntValue("VELORA_BENCH_RELEASE_MS");
    both.kick = 1;
    both.motion = 1;

    std::printf("Motion at %d fps, first %.0f s, release %d ms: mean |frame k - frame k-1| over the 700 dots, scene"
                " units, of their distance from the centre and of their own radius (target: released <= 0.5 x"
                " measured)\n",
                fps, seconds, smoothed.release_ms);
    std::printf("%-44s %24s %24s   %s\n", "song", "distance: measured released ratio",
                "radius: measured released ratio", "swells started: by level, by onset");
    Song first;
    for (const std::string& path : paths) {
        Song song;
        if (!read_song(path.c_str(), song))
            return bench::fail("cannot read the spectra of " + path);
        const Motion m = play(song, plain);
        const Motion s = play(song, smoothed);
        const Motion o = play(song, onset);
        if (m.change <= 0.0)
            return bench::fail(path + ": the dots never moved");
        const std::string name = path.size() > 44 ? "..." + path.substr(path.size() - 41) : path;
        std::printf("%-44s %9.3f %8.3f %5.2f %11.4f %8.4f %5.2f   %d, %d\n", name.c_str(), m.change, s.change,
                    s.change / m.change, m.size_change, s.size_change, s.size_change / m.size_change, m.kicks, o.kicks);
        if (first.frames.empty())
            first = std::move(song);
    }

    std::printf("\nCost a frame on %s, %d rounds of %zu frames: median (range), microseconds\n", paths[0].c_str(),
                rounds, first.frames.size());
    struct Case {
        const char* name;
        LookOptions look;
    };
    const Case cases[] = {{"no option (baseline)", plain},
                          {"kick by onset", onset},
                          {"smoothed", smoothed},
                          {"onset and smoothed", both}};
    std::vector<double> frames[4], steps[4];
    for (int r = 0; r < rounds; ++r) {
        for (int c = 0; c < 4; ++c) {
            double frame_us = 0.0, step_us = 0.0;
            time_frames(first, cases[c].look, frame_us, step_us);
            frames[c].push_back(frame_us);
            steps[c].push_back(step_us);
        }
    }
    // Added: the whole frame's median over the baseline's (the step, and the
    // dots a release keeps moving), plus the short spectrum for onsets.
    const bench::Spread base_frame = bench::spread(frames[0]);
    std::printf("spectrum fetch, mean: 4096 values %.1f us (the frame's own), 1024 values %.1f us (onsets' own)\n",
                first.fetch_long_us, first.fetch_short_us);
    std::printf("%-22s %22s %22s %10s %7s\n", "look", "whole frame", "motion step", "added", "ratio");
    double most = 0.0;
    for (int c = 0; c < 4; ++c) {
        const bench::Spread f = bench::spread(frames[c]);
        const bench::Spread s = bench::spread(steps[c]);
        const double added = f.median - base_frame.median + (cases[c].look.onset_kick() ? first.fetch_short_us : 0.0);
        most = std::max(most, added);
        std::printf("%-22s %8.1f (%6.1f-%6.1f) %8.2f (%5.2f-%5.2f) %10.1f %7.2f\n", cases[c].name, f.median, f.low,
                    f.high, s.median, s.low, s.high, added, (base_frame.median + added) / base_frame.median);
    }
    std::printf("most added a frame: %.1f us (target < 100)\n", most);
    if (most >= 100.0)
        return bench::fail("an option adds 0.1 ms or more a frame");
    return 0;
}
