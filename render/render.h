#ifndef VELORA_RENDER_RENDER_H
#define VELORA_RENDER_RENDER_H

#include <QByteArray>
#include <QSize>
#include <QString>

#include "render/mp4writer.h"
#include "render/quality.h"

#include <atomic>

struct BatchPlace;

// What `velora --render` makes (the defaults are the command's).
struct RenderJob {
    // Paths are the file system's bytes: a name that is not UTF-8 renders too.
    QByteArray song;
    QByteArray output;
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
    // Pictures in flight bounded by their size, so that memory does not grow
    // with the cores; false: as many as speed alone would ask for (the
    // benchmark's baseline).
    bool bounded_memory = true;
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

constexpr int render_failed = 1;
constexpr int render_interrupted = 130;

// Renders a job; 0 on success, otherwise prints why on stderr and returns the
// exit code (render_failed or render_interrupted), leaving no output file.
// `interrupted` is polled between frames. `batch`: the song's place in a
// batch, for the progress. The calling thread does the set-up and the
// finish and draws too; RenderPipeline says what the others do.
// Thread: the application's.
int render(const RenderJob& job, const std::atomic<bool>& interrupted, RenderTimes* times = nullptr,
           bool show_progress = true, const BatchPlace* batch = nullptr);

#endif
