// `velora --render`: the live window's scene, drawn frame by frame from the
// engine's spectrum at each frame's time, encoded to MP4 beside the song.
#include "render/render.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <numeric>
#include <thread>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "render/cputime.h"
#include "render/frameconverter.h"
#include "render/mp4writer.h"
#include "render/output.h"
#include "render/boundedqueue.h"
#include "sound/engine/engine.h"

namespace {

constexpr int exit_failure = 1;
constexpr int exit_interrupted = 130;

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void print_error(const QString& message)
{
    std::fprintf(stderr, "velora: %s\n", qPrintable(message));
}

QString clock_text(double seconds)
{
    const long long s = std::llround(std::max(0.0, seconds));
    return QString("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QChar('0'));
}

// Progress on stderr: a bar redrawn about twice a second on a terminal,
// otherwise a plain line at every tenth.
class Progress
{
public:
    Progress(long long total, bool enabled) : total_(total), enabled_(enabled), tty_(isatty(STDERR_FILENO) != 0) {}

    void update(long long done, double elapsed)
    {
        if (!enabled_ || total_ <= 0)
            return;
        const double fraction = double(done) / double(total_);
        const double fps = elapsed > 0.0 ? double(done) / elapsed : 0.0;
        const double left = fps > 0.0 ? double(total_ - done) / fps : 0.0;
        if (tty_) {
            if (done < total_ && elapsed - last_ < 0.5)
                return;
            last_ = elapsed;
            constexpr int width = 30;
            const int filled = int(fraction * width);
            const QString bar = QString(filled, QChar('#')) + QString(width - filled, QChar('-'));
            std::fprintf(stderr, "\r[%s] %3d%%  %6.1f fps  %s left ", qPrintable(bar), int(fraction * 100), fps,
                         qPrintable(clock_text(left)));
            if (done == total_)
                std::fputc('\n', stderr);
        } else {
            const int tenth = int(fraction * 10);
            if (tenth <= printed_)
                return;
            printed_ = tenth;
            std::fprintf(stderr, "velora: rendered %d%% (%lld of %lld frames, %.1f fps, %s left)\n", tenth * 10, done,
                         total_, fps, qPrintable(clock_text(left)));
        }
        std::fflush(stderr);
    }

private:
    long long total_;
    bool enabled_;
    bool tty_;
    double last_ = -1.0;
    int printed_ = 0;
};

// The engine instance and stream the spectra come from; released on scope exit.
struct OfflineSound {
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    int rate = 0;
    ~OfflineSound()
    {
        if (system)
            FMOD_System_Release(system);
    }
    FMOD_RESULT open(const QString& path)
    {
        FMOD_RESULT r = FMOD_System_Create(&system);
        if (r == FMOD_OK)
            r = FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr);
        if (r == FMOD_OK)
            r = FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr);
        if (r == FMOD_OK)
            r = FMOD_System_CreateStream(system, path.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &sound);
        return r;
    }
};

// The cores this process may run on (taskset, containers), as libx264 counts them.
int usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Measured with bench_render at 1920x1080, 60 fps, libx264 superfast, on 8
// cores shared with other work (load 7 to 15), median of 3: 2.08x real time
// on one drawing thread, 2.09x on two, 2.54x on three, 2.28x on four (the
// drawing threads then take cores from the encoder's).
int default_draw_threads()
{
    return std::clamp(usable_cores() * 3 / 8, 1, 4);
}

// Threads for the conversion of one picture: with one drawing thread the
// conversion needs a few to keep up; with several, each converts on its own.
int conversion_threads(int workers)
{
    return workers == 1 ? std::clamp(usable_cores() / 2, 1, 4) : 1;
}

// AAC encoders for a transcoded song's audio: one core in two, up to four.
// bench_audio, the 30 s demo beat, on 8 cores shared with other work (load 12
// to 17), median of 9: the audio step took 0.56 of one encoder's wall time
// with two, 0.42 with three and 0.41 with four, for up to 6 % more processor
// time.
int default_audio_threads()
{
    return std::clamp(usable_cores() / 2, 1, 4);
}

std::atomic<bool> signalled{false};

extern "C" void on_stop_signal(int)
{
    signalled.store(true);
}

}

FrameDrawer::FrameDrawer(const RenderJob& job)
    : window_(std::make_unique<MainWindow>(nullptr, MainWindow::Start::offline)), fps_(job.fps)
{
    MainWindow& w = *window_;
    // Only the picture: the window's controls (the menu square and the
    // frame-rate text in it) stay out of the video. Every frame reads the
    // same clock, so the hidden text is never laid out again.
    w.read_frame_clock = [] { return qint64(0); };
    w.fps_text->setVisible(false);
    w.edit_button->setVisible(false);
    // Onsets and the release follow the music's time: the frame's.
    w.read_picture_clock = [this] { return double(frames_drawn_) * 1000.0 / fps_; };
    if (!job.settings.isEmpty()) {
        if (!read_visual_settings(w, job.settings, error_))
            return;
    } else {
        const QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Velora", "Velora");
        load_visual_settings(w, stored);
    }
    choose_preset(w, job.preset);
    choose_colour_preset(w, job.colors);
}

FrameDrawer::~FrameDrawer() = default;

int FrameDrawer::spectrum_size() const
{
    return window_->spectrum_size;
}

int FrameDrawer::onset_values() const
{
    return window_->look.onset_kick() ? int(window_->motion.onset_spectrum.size()) : 0;
}

bool FrameDrawer::needs_frame_order() const
{
    return window_->look.onset_kick() || window_->look.smoothed() || window_->look.adaptive();
}

void FrameDrawer::draw(const float* spectrum, QImage& image)
{
    MainWindow& w = *window_;
    std::copy(spectrum, spectrum + w.spectrum_size, w.spectrum);
    std::copy(spectrum + w.spectrum_size, spectrum + w.spectrum_size + onset_values(), w.motion.onset_spectrum.data());
    w.draw_animation();
    ++frames_drawn_;
    // The scene fitted to the picture, keeping its aspect, as the full-screen
    // view shows it; the margins in the background colour.
    image.fill(w.scene->backgroundBrush().color());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // (QGraphicsScene::render keeps the aspect but aligns to the top left.)
    const QRectF source = w.scene->sceneRect();
    const double scale = std::min(image.width() / source.width(), image.height() / source.height());
    const QSizeF fitted = source.size() * scale;
    const QRectF target(QPointF((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2), fitted);
    w.scene->render(&painter, target, source, Qt::IgnoreAspectRatio);
}

int render(const RenderJob& job, const std::atomic<bool>& interrupted, RenderTimes* times, bool show_progress)
{
    const auto start = Clock::now();
    const double process_start = process_cpu_seconds();
    OutputPath output;
    QString refused;
    if (!check_output(job.song, job.output, job.overwrite, output, refused)) {
        print_error(refused);
        return exit_failure;
    }
    // Written beside the target and renamed at the end, so that an
    // interrupted or failed render leaves nothing behind (the temporary file
    // removes itself) and an existing file is replaced whole or not at all.
    // The name is short whatever the target's, so any name the folder can
    // hold can be rendered to.
    const QFileInfo target(output.target);
    const QString folder = target.absolutePath();
    QTemporaryFile temporary(folder + "/.velora-XXXXXX.part");
    if (!temporary.open()) {
        print_error(QString("cannot write to %1: %2").arg(folder, temporary.errorString()));
        return exit_failure;
    }
    temporary.close();

    auto drawer = std::make_unique<FrameDrawer>(job);
    if (!drawer->error().isEmpty()) {
        print_error(drawer->error());
        return exit_failure;
    }
    OfflineSound source;
    const FMOD_RESULT opened = source.open(job.song);
    if (opened != FMOD_OK) {
        print_error(QString("cannot open %1: %2").arg(job.song, FMOD_ErrorReason(opened)));
        return exit_failure;
    }

    Mp4Writer writer;
    Mp4Writer::Video video;
    video.width = job.size.width();
    video.height = job.size.height();
    video.fps = job.fps;
    video.encoder = job.encoder;
    const QualitySettings quality = quality_settings(job.quality, job.size, job.fps);
    video.crf = job.crf > 0 ? job.crf : quality.crf;
    video.max_rate = job.crf > 0 ? 0 : quality.max_rate;
    video.buffer = job.crf > 0 ? 0 : quality.buffer;
    if (!writer.open(temporary.fileName(), output.format, job.song, video)) {
        print_error(writer.error());
        return exit_failure;
    }
    if (writer.song_duration() <= 0.0) {
        print_error(QString("cannot tell how long %1 is").arg(job.song));
        return exit_failure;
    }
    // The last frame is the one showing the song's last moment.
    const long long frames = std::max<long long>(1, std::llround(std::ceil(writer.song_duration() * job.fps - 1e-6)));

    const int bins = drawer->spectrum_size();
    const int onset_bins = drawer->onset_values();

    // Spectra on their own thread (the engine waits for its decoder there);
    // frames drawn and converted on `workers` threads, each with a scene of
    // its own (this thread is the first), frame k on worker k % workers; the
    // video encoded in frame order on another thread; the audio transcodes
    // on the writer's own and its encoders'.
    // A look that follows the music over time sees every frame in order.
    const int workers = drawer->needs_frame_order() ? 1
                        : job.draw_threads > 0      ? job.draw_threads
                                                    : default_draw_threads();
    std::vector<std::unique_ptr<FrameDrawer>> drawers;
    drawers.push_back(std::move(drawer));
    // Scenes live in widgets, which only this thread can make; each is then
    // used by its worker alone. What a scene posts to itself (repaint and
    // index requests) waits in this thread's queue, which no event loop runs
    // during a render: the picture comes from render(), not from those.
    while (int(drawers.size()) < workers)
        drawers.push_back(std::make_unique<FrameDrawer>(job));
    std::vector<std::unique_ptr<FrameConverter>> converters;
    for (int w = 0; w < workers; ++w) {
        converters.push_back(
            std::make_unique<FrameConverter>(job.size.width(), job.size.height(), conversion_threads(workers)));
        if (!converters.back()->ok()) {
            print_error("cannot set up the colour conversion");
            return exit_failure;
        }
    }

    std::vector<std::unique_ptr<BoundedQueue<std::vector<float>>>> spectra;
    std::vector<std::unique_ptr<BoundedQueue<Mp4Writer::VideoFrame>>> pictures;
    for (int w = 0; w < workers; ++w) {
        spectra.push_back(std::make_unique<BoundedQueue<std::vector<float>>>(8));
        pictures.push_back(std::make_unique<BoundedQueue<Mp4Writer::VideoFrame>>(2));
    }
    std::atomic<bool> failed{false};
    // Ends every wait of the pipeline: on a failure, an interruption or the end.
    auto stop_all = [&] {
        for (int w = 0; w < workers; ++w) {
            spectra[size_t(w)]->close();
            pictures[size_t(w)]->close();
        }
    };

    double spectrum_seconds = 0.0;
    std::thread spectrum_thread([&] {
        for (long long k = 0; k < frames; ++k) {
            if (failed || interrupted) {
                stop_all();
                break;
            }
            const double t0 = thread_cpu_seconds();
            std::vector<float> values(size_t(bins + onset_bins), 0.0f);
            // Frame k shows time k / fps: the window is centred on that sample.
            const auto position = unsigned(std::llround(double(k) * source.rate / job.fps));
            FMOD_RESULT r = FMOD_Sound_GetSpectrumAt(source.sound, position, values.data(), bins, 0,
                                                     FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
            if (r == FMOD_OK && onset_bins > 0)
                r = FMOD_Sound_GetSpectrumAt(source.sound, position, values.data() + bins, onset_bins, 0,
                                             FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
            spectrum_seconds += thread_cpu_seconds() - t0;
            if (r != FMOD_OK) {
                print_error(QString("cannot read the spectrum of %1: %2").arg(job.song, FMOD_ErrorString(r)));
                failed = true;
                stop_all();
                break;
            }
            if (!spectra[size_t(k % workers)]->push(std::move(values)))
                break;
        }
        for (int w = 0; w < workers; ++w)
            spectra[size_t(w)]->close();
    });

    Progress progress(frames, show_progress);
    long long encoded = 0;
    std::thread encode_thread([&] {
        while (encoded < frames) {
            auto picture = pictures[size_t(encoded % workers)]->pop();
            if (!picture)
                break;
            if (failed || !writer.write_video(std::move(*picture), encoded)) {
                failed = true;
                stop_all();
                break;
            }
            ++encoded;
            progress.update(encoded, seconds_since(start));
        }
    });
    writer.start_audio(job.audio_threads > 0 ? job.audio_threads : default_audio_threads());

    std::vector<double> draw_seconds(size_t(workers), 0.0);
    auto work = [&](int w) {
        FrameDrawer& drawer = *drawers[size_t(w)];
        FrameConverter& converter = *converters[size_t(w)];
        // One picture per worker, drawn over for each frame: the encoder gets
        // a converted copy.
        QImage image(job.size, QImage::Format_RGB32);
        while (auto values = spectra[size_t(w)]->pop()) {
            if (failed || interrupted) {
                stop_all();
                break;
            }
            const double t0 = thread_cpu_seconds();
            drawer.draw(values->data(), image);
            draw_seconds[size_t(w)] += thread_cpu_seconds() - t0;
            Mp4Writer::VideoFrame frame = converter.convert(image);
            if (!frame) {
                print_error("colour conversion failed");
                failed = true;
                stop_all();
                break;
            }
            if (!pictures[size_t(w)]->push(std::move(frame)))
                break;
        }
        pictures[size_t(w)]->close();
    };
    std::vector<std::thread> drawing_threads;
    for (int w = 1; w < workers; ++w)
        drawing_threads.emplace_back(work, w);
    work(0);
    for (std::thread& t : drawing_threads)
        t.join();
    spectrum_thread.join();
    encode_thread.join();

    if (interrupted) {
        writer.abandon();
        std::fprintf(stderr, "\n");
        print_error("interrupted; no file written");
        return exit_interrupted;
    }
    if (failed || encoded != frames || !writer.finish()) {
        writer.abandon();
        if (!writer.error().isEmpty())
            print_error(writer.error());
        return exit_failure;
    }
    const QByteArray from = QFile::encodeName(temporary.fileName());
    const QByteArray to = QFile::encodeName(output.target);
    // The temporary file was private to us: a replaced file keeps its mode,
    // a new one gets what any new file gets.
    struct stat old {};
    mode_t mode = 0;
    if (output.exists && ::stat(to.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::chmod(from.constData(), mode);
    if (std::rename(from.constData(), to.constData()) != 0) {
        print_error(QString("cannot write %1: %2").arg(job.output, QString::fromLocal8Bit(std::strerror(errno))));
        return exit_failure;
    }
    temporary.setAutoRemove(false);

    if (times) {
        times->wall = seconds_since(start);
        times->process = process_cpu_seconds() - process_start;
        times->spectrum = spectrum_seconds;
        times->draw = std::accumulate(draw_seconds.begin(), draw_seconds.end(), 0.0);
        times->convert = 0.0;
        for (const auto& converter : converters)
            times->convert += converter->seconds();
        times->audio = writer.audio_seconds();
        times->encode = times->process - times->spectrum - times->draw - times->convert - times->audio;
        times->draw_threads = workers;
        times->frames = frames;
        times->song_seconds = writer.song_duration();
    }
    return 0;
}

namespace {

// Renders each song to FOLDER/NAME.mp4 (the command line checked that
// options.output is a folder), one after the other: a song that fails does
// not stop the rest; an interruption does.
int render_songs(const RenderJob& options, const QStringList& songs)
{
    const QFileInfo folder(options.output);
    QStringList failed;
    QStringList written;
    int done = 0;
    for (const QString& song : songs) {
        RenderJob job = options;
        job.song = song;
        job.output = QDir(folder.filePath()).filePath(QFileInfo(song).completeBaseName() + ".mp4");
        std::fprintf(stderr, "velora: %s -> %s\n", qPrintable(song), qPrintable(job.output));
        // Songs of the same name in different folders: the first keeps it.
        if (written.contains(job.output)) {
            print_error(QString("%1 is the video of an earlier song already").arg(job.output));
            failed << song;
            continue;
        }
        written << job.output;
        const auto start = Clock::now();
        const int code = render(job, signalled);
        if (code == exit_interrupted)
            return code;
        if (code == 0) {
            ++done;
            std::fprintf(stderr, "velora: wrote %s in %s\n", qPrintable(job.output),
                         qPrintable(clock_text(seconds_since(start))));
        } else {
            failed << song;
        }
    }
    if (failed.isEmpty())
        std::fprintf(stderr, "velora: rendered all %lld songs\n", static_cast<long long>(songs.size()));
    else
        std::fprintf(stderr, "velora: rendered %d of %lld songs; failed: %s\n", done,
                     static_cast<long long>(songs.size()), qPrintable(failed.join(", ")));
    return failed.isEmpty() ? 0 : exit_failure;
}

}

int render_main(const RenderJob& options, const QStringList& songs)
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    struct sigaction old_int {
    }, old_term{};
    sigaction(SIGINT, &action, &old_int);
    sigaction(SIGTERM, &action, &old_term);
    int code = 0;
    if (songs.size() == 1) {
        RenderJob job = options;
        job.song = songs.first();
        const auto start = Clock::now();
        code = render(job, signalled);
        if (code == 0)
            std::fprintf(stderr, "velora: wrote %s in %s\n", qPrintable(job.output),
                         qPrintable(clock_text(seconds_since(start))));
    } else {
        code = render_songs(options, songs);
    }
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    return code;
}
