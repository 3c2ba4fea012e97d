#include "render/pipeline.h"

#include <QImage>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <thread>

#include "app/songpath.h"
#include "render/cores.h"
#include "render/cputime.h"
#include "render/frameconverter.h"
#include "render/framedrawer.h"
#include "render/offlinesound.h"
#include "render/progress.h"
#include "render/render.h"

namespace {

// Converted pictures waiting for the encoder, in all: beyond this, one per
// worker keeps the encoder as busy as two (bench_render memory re-measures it).
constexpr long long queued_pictures_budget = 40LL << 20;
// Spectra each worker may have waiting; a few keep the engine's decoder busy.
constexpr size_t queued_spectra = 8;

using Clock = std::chrono::steady_clock;

}

RenderPipeline::RenderPipeline(const RenderJob& job, OfflineSound& sound, Mp4Writer& writer, long long frames,
                               const std::atomic<bool>& interrupted)
    : job_(job), sound_(sound), writer_(writer), frames_(frames), interrupted_(interrupted)
{}

RenderPipeline::~RenderPipeline() = default;

size_t RenderPipeline::pictures_per_worker(long long picture_bytes, int workers, long long budget)
{
    return 2 * picture_bytes * workers <= budget ? 2 : 1;
}

bool RenderPipeline::set_up(std::unique_ptr<FrameDrawer> first)
{
    bins_ = first->spectrum_size();
    onset_bins_ = first->onset_values();
    // A look that follows the music over time sees every frame in order.
    workers_ = first->needs_frame_order() ? 1 : job_.draw_threads > 0 ? job_.draw_threads : default_draw_threads();
    drawers_.push_back(std::move(first));
    // Scenes live in widgets, which only this thread can make; each is then
    // used by its worker alone. What a scene posts to itself (repaint and
    // index requests) waits in this thread's queue, which no event loop runs
    // during a render: the picture comes from render(), not from those.
    while (int(drawers_.size()) < workers_)
        drawers_.push_back(std::make_unique<FrameDrawer>(job_));
    for (auto& d : drawers_)
        d->set_sample_rate(sound_.rate);
    const int width = job_.size.width(), height = job_.size.height();
    for (int w = 0; w < workers_; ++w) {
        converters_.push_back(std::make_unique<FrameConverter>(width, height, conversion_threads(workers_)));
        if (!converters_.back()->ok()) {
            std::fprintf(stderr, "velora: cannot set up the colour conversion\n");
            return false;
        }
    }
    // 4:2:0: a luma byte a pixel and half as much again for the chroma.
    const long long picture_bytes = 3LL * width * height / 2;
    const size_t pictures =
        job_.bounded_memory ? pictures_per_worker(picture_bytes, workers_, queued_pictures_budget) : 2;
    for (int w = 0; w < workers_; ++w) {
        spectra_.push_back(std::make_unique<BoundedQueue<std::vector<float>>>(queued_spectra));
        pictures_.push_back(std::make_unique<BoundedQueue<Mp4Writer::VideoFrame>>(pictures));
    }
    draw_seconds_.assign(size_t(workers_), 0.0);
    return true;
}

bool RenderPipeline::run(Progress& progress)
{
    std::thread spectrum_thread([this] { read_spectra(); });
    std::thread encode_thread([this, &progress] { encode_frames(progress); });
    writer_.start_audio(job_.audio_threads > 0 ? job_.audio_threads : default_audio_threads());
    std::vector<std::thread> drawing_threads;
    for (int w = 1; w < workers_; ++w)
        drawing_threads.emplace_back([this, w] { draw_frames(w); });
    draw_frames(0);
    for (std::thread& t : drawing_threads)
        t.join();
    spectrum_thread.join();
    encode_thread.join();
    return !failed_ && !interrupted_ && encoded_ == frames_;
}

void RenderPipeline::report(RenderTimes& times) const
{
    times.spectrum = spectrum_seconds_;
    times.draw = std::accumulate(draw_seconds_.begin(), draw_seconds_.end(), 0.0);
    times.convert = 0.0;
    for (const auto& converter : converters_)
        times.convert += converter->seconds();
    times.draw_threads = workers_;
}

// Ends every wait of the pipeline: on a failure, an interruption or the end.
void RenderPipeline::stop_all()
{
    for (int w = 0; w < workers_; ++w) {
        spectra_[size_t(w)]->close();
        pictures_[size_t(w)]->close();
    }
}

void RenderPipeline::fail(const QString& message)
{
    if (!message.isEmpty())
        std::fprintf(stderr, "velora: %s\n", qPrintable(message));
    failed_ = true;
    stop_all();
}

void RenderPipeline::read_spectra()
{
    for (long long k = 0; k < frames_; ++k) {
        if (failed_ || interrupted_) {
            stop_all();
            break;
        }
        const double t0 = thread_cpu_seconds();
        std::vector<float> values(size_t(bins_ + onset_bins_), 0.0f);
        // Frame k shows time k / fps: the window is centred on that sample.
        const auto position = unsigned(std::llround(double(k) * sound_.rate / job_.fps));
        FMOD_RESULT r = FMOD_Sound_GetSpectrumAt(sound_.sound, position, values.data(), bins_, 0,
                                                 FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
        if (r == FMOD_OK && onset_bins_ > 0)
            r = FMOD_Sound_GetSpectrumAt(sound_.sound, position, values.data() + bins_, onset_bins_, 0,
                                         FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
        spectrum_seconds_ += thread_cpu_seconds() - t0;
        if (r != FMOD_OK) {
            fail(QString("cannot read the spectrum of %1: %2").arg(shown_path(job_.song), FMOD_ErrorString(r)));
            break;
        }
        if (!spectra_[size_t(k % workers_)]->push(std::move(values)))
            break;
    }
    for (int w = 0; w < workers_; ++w)
        spectra_[size_t(w)]->close();
}

void RenderPipeline::draw_frames(int worker)
{
    FrameDrawer& drawer = *drawers_[size_t(worker)];
    FrameConverter& converter = *converters_[size_t(worker)];
    BoundedQueue<Mp4Writer::VideoFrame>& out = *pictures_[size_t(worker)];
    // One picture per worker, drawn over for each frame: the encoder gets a
    // converted copy.
    QImage image(job_.size, QImage::Format_RGB32);
    if (image.isNull()) {
        fail("out of memory for a picture");
        return;
    }
    while (auto values = spectra_[size_t(worker)]->pop()) {
        if (failed_ || interrupted_) {
            stop_all();
            break;
        }
        const double t0 = thread_cpu_seconds();
        drawer.draw(values->data(), image);
        draw_seconds_[size_t(worker)] += thread_cpu_seconds() - t0;
        Mp4Writer::VideoFrame frame = converter.convert(image);
        if (!frame) {
            fail("colour conversion failed");
            break;
        }
        if (!out.push(std::move(frame)))
            break;
    }
    out.close();
}

void RenderPipeline::encode_frames(Progress& progress)
{
    const auto start = Clock::now();
    while (encoded_ < frames_) {
        auto picture = pictures_[size_t(encoded_ % workers_)]->pop();
        if (!picture)
            break;
        if (failed_ || !writer_.write_video(std::move(*picture), encoded_)) {
            fail({});
            break;
        }
        ++encoded_;
        progress.update(encoded_, std::chrono::duration<double>(Clock::now() - start).count());
    }
}
