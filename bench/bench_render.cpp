// `velora --render`: speed against ffmpeg's own visualiser render of the same
// song, the file size and look the default quality gives, and large sizes.
//
// Usage: bench_render [SECTION] [song] [runs]
//   speed  (default) 1920x1080 60 fps and 1280x720 30 fps, against ffmpeg's
//          showcqt render of the same song at the same size and rate
//          (libx264 superfast, CRF 18, AAC), in wall and processor time,
//          taking turns so that a change in the machine's load falls on both;
//          with where Velora's processor time went, part by part.
//          Fails when not faster than showcqt in both, or (on 8 cores or
//          more) under 4x real time at 1080p60 and 15x at 720p30.
//   size   bitrate and SSIM of each quality against a CRF 18 render with
//          the reference encoder settings (libx264 superfast), on
//          generated songs and on real music when a package has some.
//   sweep  the same for CRF 20 to 40, which chose the default.
//   large  3840x2160 and 7680x4320 at 60 fps.
//   memory peak resident memory of a render in a process of its own, at
//          1920x1080 and 3840x2160 60 fps with 3 drawing threads and 4
//          audio encoders, bounded against the unbounded baseline, taking
//          turns. Fails over 250 MB at 1080p and 457 MB at 4K, or when the
//          bounded render's median wall time is over 1.15x the baseline's.
// song: default scripts/make_demo.sh's beat; runs: default 3.
// VELORA_BENCH_CORES=N pins this program (and the ffmpeg it starts) to the
// first N cores, on a shared machine.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "app/songpath.h"
#include "render/cputime.h"
#include "render/render.h"
#include "support.h"

namespace {

// The targets: sites that take uploads recommend about 12 Mb/s at 1080p60;
// 0.995 SSIM keeps the look of a CRF 18 render of these thin outlines.
constexpr double largest_bitrate_1080p60 = 12e6;
constexpr double least_ssim = 0.995;
// Real music a Debian package ships (chromium-bsu-data), when installed.
const char* const real_music = "/usr/share/games/chromium-bsu/wav/music_game.wav";

bool failed = false;

using bench::fail;
using bench::spread;

QString text(const bench::Spread& s, const char* format = "%.2f")
{
    return QString::fromStdString(bench::range_text(s, format));
}

double children_cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + 1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs a program to its end; false (with its errors printed) when it fails.
bool run(const QString& program, const QStringList& arguments, QString* output = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("%s", p.readAll().right(2000).constData());
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return true;
}

struct Timed {
    double wall = 0, cpu = 0;
};

// ffmpeg's own visualiser of the song at this size and rate, as the
// reference a user would reach for.
bool render_showcqt(const QString& song, QSize size, int fps, const QString& out, Timed& t)
{
    const double cpu0 = children_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const QString filter = QString("[0:a]showcqt=s=%1x%2:r=%3[v]").arg(size.width()).arg(size.height()).arg(fps);
    const bool ok =
        run("ffmpeg", {"-hide_banner", "-loglevel", "error", "-y",   "-i",       song,      "-filter_complex",
                       filter,         "-map",      "[v]",   "-map", "0:a",      "-c:v",    "libx264",
                       "-preset",      "superfast", "-crf",  "18",   "-pix_fmt", "yuv420p", "-c:a",
                       "aac",          "-b:a",      "192k",  out});
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = children_cpu_seconds() - cpu0;
    return ok;
}

bool render_velora(RenderJob job, RenderTimes& t)
{
    const std::atomic<bool> never{false};
    job.overwrite = true;
    return render(job, never, &t, false) == 0 && t.wall > 0 && t.song_seconds > 0 && t.frames > 0;
}

double duration_of(const QString& path)
{
    QString out;
    if (!run("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}, &out))
        return -1;
    return out.trimmed().toDouble();
}

// The mean SSIM of two videos of the same size, frame by frame.
double ssim_of(const QString& a, const QString& b)
{
    QString out;
    if (!run("ffmpeg", {"-hide_banner", "-i", a, "-i", b, "-lavfi", "[0:v][1:v]ssim", "-f", "null", "-"}, &out))
        return -1;
    const QRegularExpressionMatch m = QRegularExpression("All:([0-9.]+)").match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : -1;
}

double bitrate_of(const QString& path)
{
    return QFileInfo(path).size() * 8.0 / duration_of(path);
}

struct Format {
    QSize size;
    int fps;
    // Times real time expected on a machine of 8 cores or more.
    double on_eight_cores;
};
const Format formats[] = {{{1920, 1080}, 60, 4.0}, {{1280, 720}, 30, 15.0}};

int cores_of_this_process()
{
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

QString format_name(const Format& f)
{
    return QString("%1x%2 %3 fps").arg(f.size.width()).arg(f.size.height()).arg(f.fps);
}

int speed(const QString& song, int runs, const QTemporaryDir& dir)
{
    std::printf("speed: ratio = render time / song duration (below 1 is faster than real time); Velora at its "
                "default quality and threads against ffmpeg's showcqt (libx264 superfast, CRF 18, AAC), %d runs "
                "taking turns\n",
                runs);
    for (const Format& f : formats) {
        std::vector<double> wall, cpu, their_wall, their_cpu, wall_ratio, cpu_ratio, parts[5], cores;
        double seconds = 0, bitrate = 0;
        for (int i = 0; i < runs; ++i) {
            RenderJob job;
            job.song = path_of_text(song);
            job.output = path_of_text(dir.filePath("velora.mp4"));
            job.size = f.size;
            job.fps = f.fps;
            RenderTimes t;
            if (!render_velora(job, t))
                return fail("the render failed");
            Timed theirs;
            if (!render_showcqt(song, f.size, f.fps, dir.filePath("showcqt.mp4"), theirs))
                return fail("ffmpeg's showcqt render failed");
            seconds = t.song_seconds;
            bitrate = bitrate_of(shown_path(job.output));
            wall.push_back(t.wall / seconds);
            cpu.push_back(t.process / seconds);
            their_wall.push_back(theirs.wall / seconds);
            their_cpu.push_back(theirs.cpu / seconds);
            wall_ratio.push_back(t.wall / theirs.wall);
            cpu_ratio.push_back(t.process / theirs.cpu);
            cores.push_back(t.process / t.wall);
            const double ms = 1000.0 / double(t.frames);
            const double values[5] = {t.draw, t.convert, t.encode, t.spectrum, t.audio};
            for (int p = 0; p < 5; ++p)
                parts[p].push_back(values[p] * ms);
        }
        std::printf("%s, %.1f s of song, %.2f Mb/s:\n", qPrintable(format_name(f)), seconds, bitrate / 1e6);
        std::printf("  Velora:  wall %s = %.2fx real time; processor %s, %s cores busy\n",
                    qPrintable(text(spread(wall), "%.3f")), 1.0 / spread(wall).median,
                    qPrintable(text(spread(cpu), "%.3f")), qPrintable(text(spread(cores), "%.1f")));
        std::printf("  showcqt: wall %s = %.2fx real time; processor %s\n",
                    qPrintable(text(spread(their_wall), "%.3f")), 1.0 / spread(their_wall).median,
                    qPrintable(text(spread(their_cpu), "%.3f")));
        std::printf("  Velora / showcqt: wall %s, processor %s\n", qPrintable(text(spread(wall_ratio))),
                    qPrintable(text(spread(cpu_ratio))));
        std::printf("  processor ms a frame: drawing %s, conversion %s, H.264 and the rest %s, spectrum %s, audio %s\n",
                    qPrintable(text(spread(parts[0]))), qPrintable(text(spread(parts[1]))),
                    qPrintable(text(spread(parts[2]))), qPrintable(text(spread(parts[3]))),
                    qPrintable(text(spread(parts[4]))));
        if (spread(wall_ratio).median >= 1.0 || spread(cpu_ratio).median >= 1.0) {
            std::printf("FAILED: not faster than showcqt in both wall and processor time\n");
            failed = true;
        }
        if (cores_of_this_process() >= 8 && 1.0 / spread(wall).median < f.on_eight_cores) {
            std::printf("FAILED: under the %.0fx real time expected of 8 cores\n", f.on_eight_cores);
            failed = true;
        }
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

// The songs the size checks run on: generated ones, and real music when a
// package has it, each cut to `seconds`.
bool size_songs(const QString& song, const QTemporaryDir& dir, double seconds,
                std::vector<std::pair<QString, QString>>& songs)
{
    auto cut = [&](const QStringList& input, const QString& name) {
        const QString out = dir.filePath(name + ".wav");
        if (!run("ffmpeg", QStringList{"-hide_banner", "-loglevel", "error", "-y"} + input
                               + QStringList{"-t", QString::number(seconds), "-ar", "48000", "-ac", "2", out}))
            return false;
        songs.emplace_back(name, out);
        return true;
    };
    if (!cut({"-i", song}, "demo beat"))
        return false;
    // Busy: a sweep across every ring with noise bursts on eighths.
    if (!cut({"-f", "lavfi", "-i",
              "aevalsrc=0.5*sin(2*PI*(60*t+120*t*t))*abs(sin(2*PI*t))+0.4*(random(0)-0.5)*lt(mod(t\\,0.25)\\,0.06)"},
             "generated sweep and noise"))
        return false;
    if (QFileInfo::exists(real_music) && !cut({"-stream_loop", "-1", "-i", real_music}, "real music (chromium-bsu)"))
        return false;
    return true;
}

// Renders `song` at `f` with `set` applied; the file's bitrate and its SSIM
// against `reference` (when given).
bool measure(const QString& song, const Format& f, const QTemporaryDir& dir, const std::function<void(RenderJob&)>& set,
             const QString& reference, double& bitrate, double& ssim)
{
    RenderJob job;
    job.song = path_of_text(song);
    job.output = path_of_text(dir.filePath("measured.mp4"));
    job.size = f.size;
    job.fps = f.fps;
    set(job);
    RenderTimes t;
    if (!render_velora(job, t))
        return false;
    bitrate = bitrate_of(shown_path(job.output));
    ssim = reference.isEmpty() ? 1.0 : ssim_of(shown_path(job.output), reference);
    return bitrate > 0 && ssim > 0;
}

int size(const QString& song, const QTemporaryDir& dir, bool sweep)
{
    std::vector<std::pair<QString, QString>> songs;
    if (!size_songs(song, dir, 12.0, songs))
        return fail("cannot make the songs");
    std::printf("%s: file bitrate (video and audio) and SSIM against a CRF 18 render, 12 s of each song\n",
                sweep ? "sweep" : "size");
    for (const Format& f : formats) {
        for (const auto& [name, path] : songs) {
            const QString reference = dir.filePath("reference.mp4");
            double bitrate = 0, ssim = 0;
            const auto reference_settings = [](RenderJob& j) {
                j.crf = 18;
                j.encoder = Mp4Writer::reference_encoder;
            };
            if (!measure(path, f, dir, reference_settings, {}, bitrate, ssim))
                return fail("the reference render failed");
            QFile::remove(reference);
            QFile::rename(dir.filePath("measured.mp4"), reference);
            std::printf("%s, %s: reference (superfast, CRF 18) %.2f Mb/s\n", qPrintable(format_name(f)),
                        qPrintable(name), bitrate / 1e6);
            if (sweep) {
                for (int crf = 20; crf <= 40; crf += 2) {
                    if (!measure(
                            path, f, dir, [crf](RenderJob& j) { j.crf = crf; }, reference, bitrate, ssim))
                        return fail("a render failed");
                    std::printf("  CRF %d: %.2f Mb/s, SSIM %.4f\n", crf, bitrate / 1e6, ssim);
                }
                continue;
            }
            for (const auto& [quality, label] : {std::pair{Quality::low, "low"}, std::pair{Quality::normal, "normal"},
                                                 std::pair{Quality::high, "high"}}) {
                const QualitySettings q = quality_settings(quality, f.size, f.fps);
                if (!measure(
                        path, f, dir, [quality](RenderJob& j) { j.quality = quality; }, reference, bitrate, ssim))
                    return fail("a render failed");
                std::printf("  %s (CRF %d, cap %.1f Mb/s): %.2f Mb/s, SSIM %.4f\n", label, q.crf, q.max_rate / 1e6,
                            bitrate / 1e6, ssim);
                if (quality != Quality::normal)
                    continue;
                if (ssim < least_ssim) {
                    std::printf("FAILED: SSIM %.4f below %.3f\n", ssim, least_ssim);
                    failed = true;
                }
                if (f.size == QSize(1920, 1080) && f.fps == 60 && bitrate > largest_bitrate_1080p60) {
                    std::printf("FAILED: %.2f Mb/s above %.0f Mb/s\n", bitrate / 1e6, largest_bitrate_1080p60 / 1e6);
                    failed = true;
                }
            }
            std::fflush(stdout);
        }
    }
    return failed ? 1 : 0;
}

int large(const QString& song, const QTemporaryDir& dir)
{
    std::vector<std::pair<QString, QString>> songs;
    if (!size_songs(song, dir, 5.0, songs))
        return fail("cannot make the songs");
    std::printf("large: 5 s of the demo beat at the default quality\n");
    for (const QSize size : {QSize(3840, 2160), QSize(7680, 4320)}) {
        RenderJob job;
        job.song = path_of_text(songs.front().second);
        job.output = path_of_text(dir.filePath("large.mp4"));
        job.size = size;
        job.fps = 60;
        RenderTimes t;
        if (!render_velora(job, t))
            return fail(qPrintable(QString("the %1x%2 render failed").arg(size.width()).arg(size.height())));
        std::printf("%dx%d 60 fps: wall %.2f = %.2fx real time, processor %.2f a song second, %.2f Mb/s; processor "
                    "ms a frame: drawing %.1f, conversion %.1f, H.264 and the rest %.1f\n",
                    size.width(), size.height(), t.wall / t.song_seconds, t.song_seconds / t.wall,
                    t.process / t.song_seconds, bitrate_of(shown_path(job.output)) / 1e6, 1000 * t.draw / t.frames,
                    1000 * t.convert / t.frames, 1000 * t.encode / t.frames);
        std::fflush(stdout);
    }
    return 0;
}

// The memory section's renders, each in a process of its own (this program
// again, as "child") so that its peak is its own.
constexpr int memory_draw_threads = 3;
constexpr int memory_audio_threads = 4;

struct MemoryFormat {
    QSize size;
    double largest_mb;
};
const MemoryFormat memory_formats[] = {{{1920, 1080}, 250.0}, {{3840, 2160}, 457.0}};
constexpr double slowest_bounded = 1.15;

extern "C" char** environ;

// Runs this program as a child rendering `song`; its peak resident memory
// in MB and its wall seconds, or false.
bool render_in_child(const QString& song, QSize size, bool bounded, const QString& out, double& mb, double& wall)
{
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QList<QByteArray> arguments{self,
                                      "child",
                                      QFile::encodeName(song),
                                      QFile::encodeName(out),
                                      QByteArray::number(size.width()),
                                      QByteArray::number(size.height()),
                                      bounded ? "1" : "0"};
    std::vector<char*> argv;
    for (const QByteArray& a : arguments)
        argv.push_back(const_cast<char*>(a.constData()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.constData(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    mb = double(usage.ru_maxrss) / 1024.0;
    return true;
}

int memory_child(const QStringList& arguments)
{
    RenderJob job;
    job.song = path_of_text(arguments.value(0));
    job.output = path_of_text(arguments.value(1));
    job.size = QSize(arguments.value(2).toInt(), arguments.value(3).toInt());
    job.bounded_memory = arguments.value(4) == "1";
    job.draw_threads = memory_draw_threads;
    job.audio_threads = memory_audio_threads;
    RenderTimes t;
    return render_velora(job, t) ? 0 : 1;
}

int memory(const QString& song, int runs, const QTemporaryDir& dir)
{
    std::vector<std::pair<QString, QString>> songs;
    if (!size_songs(song, dir, 12.0, songs))
        return fail("cannot make the songs");
    std::printf("memory: peak resident MB of a render of 12 s of the demo beat at 60 fps, %d drawing threads, %d "
                "audio encoders, bounded against unbounded, %d runs taking turns\n",
                memory_draw_threads, memory_audio_threads, runs);
    for (const MemoryFormat& f : memory_formats) {
        std::vector<double> mb[2], wall[2], ratio;
        for (int i = 0; i < runs; ++i) {
            for (int bounded = 0; bounded < 2; ++bounded) {
                double m = 0, w = 0;
                if (!render_in_child(songs.front().second, f.size, bounded == 1, dir.filePath("memory.mp4"), m, w))
                    return fail("a render failed");
                mb[bounded].push_back(m);
                wall[bounded].push_back(w);
            }
            ratio.push_back(wall[1].back() / wall[0].back());
        }
        const bench::Spread peak = spread(mb[1]), time = spread(ratio);
        std::printf("%dx%d: bounded %s MB, unbounded %s MB; wall bounded %s s, unbounded %s s, ratio %s\n",
                    f.size.width(), f.size.height(), bench::range_text(peak, "%.0f").c_str(),
                    bench::range_text(spread(mb[0]), "%.0f").c_str(), bench::range_text(spread(wall[1])).c_str(),
                    bench::range_text(spread(wall[0])).c_str(), bench::range_text(time).c_str());
        if (peak.median > f.largest_mb) {
            std::printf("FAILED: %.0f MB above %.0f MB\n", peak.median, f.largest_mb);
            failed = true;
        }
        if (time.median > slowest_bounded) {
            std::printf("FAILED: bounded %.2fx the unbounded wall time\n", time.median);
            failed = true;
        }
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QStringList sections{"speed", "size", "sweep", "large", "memory", "child"};
    const QString section =
        !arguments.isEmpty() && sections.contains(arguments.first()) ? arguments.takeFirst() : "speed";
    if (section == "child")
        return memory_child(arguments);
    if (const int cores = qEnvironmentVariableIntValue("VELORA_BENCH_CORES"); cores > 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < cores; ++c)
            CPU_SET(c, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0)
            return fail("cannot pin to the cores asked for");
        std::printf("pinned to %d cores\n", cores);
    }
    QTemporaryDir dir;
    QString song = arguments.value(0);
    const int runs = std::max(1, arguments.value(1, "3").toInt());
    if (song.isEmpty()) {
        song = dir.filePath("demo-beat.mp3");
        const QString script = QString(VELORA_SOURCE_DIR) + "/scripts/make_demo.sh";
        if (QProcess::execute("bash", {script, song}) != 0)
            return fail("cannot make the demo beat (scripts/make_demo.sh)");
    }
    std::printf("render of %s\n", qPrintable(song));
    if (section == "speed")
        return speed(song, runs, dir);
    if (section == "large")
        return large(song, dir);
    if (section == "memory")
        return memory(song, runs, dir);
    return size(song, dir, section == "sweep");
}
