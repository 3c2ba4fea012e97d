#ifndef VELORA_RENDER_RENDER_H
#define VELORA_RENDER_RENDER_H

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "render/mp4writer.h"
#include "render/quality.h"

#include <atomic>
#include <functional>
#include <memory>

class MainWindow;

// What `velora --render` makes (the defaults are the command's).
struct RenderJob {
    QString song;
    QString output;
    // Replace an existing file at `output` (--overwrite, -y).
    bool overwrite = false;
    QSize size{1920, 1080};
    int fps = 60;
    int preset = 0; // 0: the start-up parameters; 1..3 as the on-scene buttons
    int colors = 0; // 0: the start-up colours; 1..3 as the on-scene buttons
    // A settings file (the stored settings' format) to take the visual
    // values from; empty: the stored settings, when there are any. The
    // presets above apply on top.
    QString settings;
    // Threads drawing frames, each with a scene of its own; 0: chosen from
    // the number of cores.
    int draw_threads = 0;
    // AAC encoders for a transcoded song's audio, each on a piece of it; 0:
    // chosen from the number of cores.
    int audio_threads = 0;
    // libx264's settings (the benchmark's references differ).
    Mp4Writer::Encoder encoder = Mp4Writer::default_encoder;
    Quality quality = Quality::normal;
    // Nonzero: this CRF with no rate cap instead of the quality's (the
    // benchmark's reference renders and sweep).
    int crf = 0;
};

// Where the time of a render went: wall seconds, and processor seconds of
// the whole process and of each part, measured on the threads that do it.
struct RenderTimes {
    double wall = 0.0;
    double process = 0.0;  // the whole process, every thread
    double spectrum = 0.0; // asking the engine for spectra (the spectrum thread)
    double draw = 0.0;     // scene update and rendering into images, summed over the drawing threads
    double convert = 0.0;  // colour conversion for the encoder (on the drawing threads), summed
    double audio = 0.0;    // audio transcoding (the writer's audio thread and its encoders)
    // The rest of `process`: H.264 (the encoding thread and libx264's own),
    // the engine's decoder and the set-up.
    double encode = 0.0;
    long long frames = 0;
    int draw_threads = 0;
    double song_seconds = 0.0;
};

// Draws frames of the live window's scene, without a window or engine:
// each frame from a spectrum, at the job's size and frame rate.
//
// Threads: made (and destroyed) on the thread that owns the application
// object, since its scene lives in widgets; then used by one thread at a
// time, which may be another: draw() touches only this drawer's own scene
// and posts nothing that has to run. Drawers on different threads share
// nothing.
class FrameDrawer
{
public:
    FrameDrawer(const RenderJob& job);
    ~FrameDrawer();

    // Why the job's settings could not be used; empty when they were.
    const QString& error() const { return error_; }

    // The spectrum array's length (the live window's).
    int spectrum_size() const;
    // Values of the short spectrum for kick onsets that follow the
    // spectrum's (0 unless the look detects onsets).
    int onset_values() const;
    // Whether frames must be drawn in order by one drawer: the look follows
    // the music over time (kick onsets, the release, the adaptive loudness).
    bool needs_frame_order() const;
    // Draws the next frame from spectrum (spectrum_size() values, then
    // onset_values() more) into image, which must have the job's size and
    // QImage::Format_RGB32.
    void draw(const float* spectrum, QImage& image);

    MainWindow& window() { return *window_; }

private:
    std::unique_ptr<MainWindow> window_;
    int fps_;
    long long frames_drawn_ = 0;
    QString error_;
};

// Renders a job; 0 on success, otherwise prints why on stderr and returns the
// exit code, leaving no output file. `interrupted` is polled between frames.
// Call from the application's thread. What each thread of a render owns:
// - the calling thread: the set-up, the first FrameDrawer and FrameConverter
//   (it draws too), and the finish;
// - the spectrum thread: the engine's offline stream, asking it for each
//   frame's spectrum and handing the values to the drawing threads in turn;
// - each further drawing thread: a FrameDrawer and a FrameConverter of its
//   own, and the picture it draws into;
// - the encoding thread: Mp4Writer::write_video(), taking the converted
//   pictures in frame order;
// - the writer's audio thread: the song's audio (see Mp4Writer).
// BoundedQueues carry spectra and pictures between them; nothing else is shared
// but the failure flag.
int render(const RenderJob& job, const std::atomic<bool>& interrupted, RenderTimes* times = nullptr,
           bool show_progress = true);

// The whole `velora --render ...` command (app/commandline.cpp reads its
// options into `options`, and the songs), with SIGINT and SIGTERM stopping
// it cleanly. One song goes to options.output; several go one after the
// other to NAME.mp4 in the folder options.output, and a song that fails
// does not stop the others (exit 1 then, after a summary line). Needs the
// application object.
int render_main(const RenderJob& options, const QStringList& songs);

#endif
