#ifndef VELORA_RENDER_PIPELINE_H
#define VELORA_RENDER_PIPELINE_H

#include <QString>

#include <atomic>
#include <memory>
#include <vector>

#include "render/boundedqueue.h"
#include "render/mp4writer.h"

class FrameConverter;
class FrameDrawer;
class Progress;
struct OfflineSound;
struct RenderJob;
struct RenderTimes;

// The threads of one render and the queues between them:
// - the spectrum stage asks the engine for each frame's spectrum (the
//   engine waits for its decoder there) and hands frame k to worker
//   k % workers;
// - each worker draws its frames into a picture of its own with its own
//   scene and converts them for the encoder (worker 0 is the calling thread);
// - the encoding stage writes the pictures in frame order;
// - the writer's audio thread transcodes the song meanwhile (see Mp4Writer).
// Nothing is shared between stages but the queues and the failure flag.
// Thread: made, run and destroyed on the application's thread.
class RenderPipeline
{
public:
    RenderPipeline(const RenderJob& job, OfflineSound& sound, Mp4Writer& writer, long long frames,
                   const std::atomic<bool>& interrupted);
    ~RenderPipeline();

    // Takes the first drawer and makes the others, the converters and the
    // queues; false (the reason printed) when one cannot be made.
    bool set_up(std::unique_ptr<FrameDrawer> first);
    // Runs every stage to the end of the song, a failure or an interruption;
    // true when every frame was encoded.
    bool run(Progress& progress);
    // The processor time of the spectrum, drawing and conversion, and the
    // drawing threads, into `times`.
    void report(RenderTimes& times) const;

    // Converted pictures each worker's queue to the encoder holds: two, or
    // one where two per worker would pass `budget` bytes in all.
    static size_t pictures_per_worker(long long picture_bytes, int workers, long long budget);

private:
    void read_spectra();
    void draw_frames(int worker);
    void encode_frames(Progress& progress);
    void stop_all();
    void fail(const QString& message);

    const RenderJob& job_;
    OfflineSound& sound_;
    Mp4Writer& writer_;
    const long long frames_;
    const std::atomic<bool>& interrupted_;
    int workers_ = 1;
    int bins_ = 0;
    int onset_bins_ = 0;
    std::vector<std::unique_ptr<FrameDrawer>> drawers_;
    std::vector<std::unique_ptr<FrameConverter>> converters_;
    std::vector<std::unique_ptr<BoundedQueue<std::vector<float>>>> spectra_;
    std::vector<std::unique_ptr<BoundedQueue<Mp4Writer::VideoFrame>>> pictures_;
    std::atomic<bool> failed_{false};
    long long encoded_ = 0;
    double spectrum_seconds_ = 0.0;
    std::vector<double> draw_seconds_;
};

#endif
