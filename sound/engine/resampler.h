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

    // Converts one decoded frame from its sample `first` on (or, with null,
    // drains what is held back) into interleaved floats at the output rate and
    // hands them to the sink in pieces of at most about `piece_frames`. A
    // header may claim any rate: at 1 Hz one input sample makes 48000 output
    // frames, so converting a frame whole could take gigabytes and seconds;
    // piece by piece, memory stays bounded and `quit` is seen between pieces.
    // Returns frames delivered, or < 0.
    int64_t convert(const AVFrame* frame, int64_t first = 0);

private:
    static constexpr int piece_frames = 8192;
    // libswresample's set-up grows as the input rate falls: from 4 Hz down to
    // 1 Hz, 53 to 220 ms and 7 to 28 MB for one frame (at 10 Hz or more, under
    // a millisecond and nothing to speak of). Rates that low are first raised
    // to at least this by repeating each sample, as planar floats.
    static constexpr int min_resampled_rate = 100;

    int64_t feed(const Samples& in);
    Samples fold(const Samples& in);
    Samples skip(const Samples& in, int64_t count);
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
};

}

#endif
