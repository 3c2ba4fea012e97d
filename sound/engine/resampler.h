#ifndef VELORA_SOUND_RESAMPLER_H
#define VELORA_SOUND_RESAMPLER_H

// Decoded frames of any sample format, rate and channel count, converted to
// interleaved floats in the ring's layout at the device rate. Used by one
// decoder thread.

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

struct SwrContext;

namespace velora::sound {

// Source samples carried from one run's resampler to another's across a join
// (seam.h): planar floats at one rate and layout.
struct SourceSamples {
    SourceSamples() = default;
    ~SourceSamples();
    SourceSamples(const SourceSamples&) = delete;
    SourceSamples& operator=(const SourceSamples&) = delete;
    SourceSamples(SourceSamples&& other) noexcept;
    SourceSamples& operator=(SourceSamples&& other) noexcept;

    std::vector<std::vector<float>> planes;
    int64_t count = 0;
    int rate = 0;
    AVChannelLayout layout{};
};

// A frame's worth of samples as the resampler takes them.
struct Samples {
    const uint8_t* const* data = nullptr; // one plane, or one per channel when planar
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    const AVChannelLayout* layout = nullptr;
    int rate = 0;
    int count = 0;
};

class Resampler
{
public:
    // Receives converted frames, interleaved in the output layout.
    using Sink = std::function<void(const float* frames, int count)>;

    // `out_layout` must outlive the resampler. `quit` is looked at between
    // pieces, so a stop is seen within one.
    Resampler(const AVChannelLayout& out_layout, int out_rate, const std::atomic<bool>& quit, Sink sink);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Converts `count` samples of one decoded frame from its sample `first`
    // on (all from there with a negative count; or, with null,
    // drains what is held back) into interleaved floats at the output rate and
    // hands them to the sink in pieces of at most about `piece_frames`. A
    // header may claim any rate: at 1 Hz one input sample makes 48000 output
    // frames, so converting a frame whole could take gigabytes and seconds;
    // piece by piece, memory stays bounded and `quit` is seen between pieces.
    // Returns frames delivered, or < 0.
    int64_t convert(const AVFrame* frame, int64_t first = 0, int64_t count = -1);

    // Carrying on across a join, when the rate is converted (seam.h). The
    // resampler's numbering counts the samples fed to the current
    // libswresample context and the frames it made, from 0 each.

    // The run after: from now on its first `frames` source samples are
    // held back (as planar floats), not converted.
    void hold_back(int64_t frames);
    // The run after: true while it holds back and has held fewer than asked
    // for; the samples held so far.
    bool holding() const { return holding_; }
    int64_t held() const { return head_.count; }
    // The run after: a copy of what it holds back.
    bool copy_held(SourceSamples& head) const;
    // The run after: starts over on `tail`, the last samples of the run
    // before, and drops its first `skip` frames (played by the run before),
    // then converts what it held back. Without a tail, only the latter.
    // Returns frames delivered, or < 0.
    int64_t carry_on(const SourceSamples* tail, int64_t skip);

    // The run before, at its end instead of draining: converts on into
    // `head`, the first samples of the run after, up to the frame where the
    // concatenation moves on to it, and gives the samples the run after
    // starts over on and the frames it drops. False, with nothing converted,
    // when the two cannot be one stream.
    bool run_into(const SourceSamples& head, SourceSamples& tail, int64_t& skip);

    // Samples each run holds back, and carries over beyond one period of the
    // rates' ratio: more than half of libswresample's longest filter.
    static constexpr int64_t seam_frames = 1024;

private:
    static constexpr int piece_frames = 8192;
    // A join is converted as one stream only where the rates' ratio repeats
    // within this many source samples and libswresample keeps it exactly
    // (its 1024 phases).
    static constexpr int64_t max_period = 8192;
    static constexpr int64_t max_phases = 1024;
    // libswresample's set-up grows as the input rate falls: from 4 Hz down to
    // 1 Hz, 53 to 220 ms and 7 to 28 MB for one frame (at 10 Hz or more, under
    // a millisecond and nothing to speak of). Rates that low are first raised
    // to at least this by repeating each sample, as planar floats.
    static constexpr int min_resampled_rate = 100;

    int64_t feed(const Samples& in);
    int emit(const float* frames, int count);
    void remember(const Samples& in);
    Samples planar(const SourceSamples& samples);
    int64_t convert_samples(const Samples& in);
    int64_t hold_head(const Samples& in);
    Samples fold(const Samples& in);
    Samples slice(const Samples& in, int64_t first, int64_t count);
    Samples hold(const Samples& in, int first, int count, int times);
    int run(const uint8_t** in, int in_count);
    bool matches(const Samples& in) const;
    int configure(const Samples& samples);

    AVChannelLayout out_layout_;
    int out_rate_;
    const std::atomic<bool>& quit_;
    Sink sink_;
    std::vector<float> out_;
    SwrContext* swr_ = nullptr;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
    std::vector<const uint8_t*> planes_;
    AVChannelLayout stereo_{};
    std::vector<double> left_;
    std::vector<double> right_;
    std::vector<float> folded_[2];
    const uint8_t* folded_planes_[2] = {};
    std::vector<std::vector<float>> held_;
    std::vector<const uint8_t*> held_planes_;
    std::vector<const uint8_t*> skipped_planes_;

    // The current context's numbering: samples fed, frames made, and the
    // frames passed on to the sink, [out_begin_, out_end_).
    int64_t swr_in_ = 0;
    int64_t swr_out_ = 0;
    int64_t out_begin_ = 0;
    int64_t out_end_ = INT64_MAX;
    // A context set up again mid-stream has a numbering of its own.
    bool renumbered_ = false;
    // The last samples fed, from sample kept_from_ of the numbering on.
    std::vector<std::vector<float>> kept_;
    int64_t kept_from_ = 0;
    bool holding_ = false;
    int64_t hold_frames_ = 0;
    SourceSamples head_;
    std::vector<const uint8_t*> carried_planes_;
};

}

#endif
