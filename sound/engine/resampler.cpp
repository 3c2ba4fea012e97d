// Conversion of decoded frames to the ring's floats. The sample conversion,
// fold and hold below are written by hand where libswresample cannot be used
// as it is: it stops at 64 channels, and its set-up at rates of a few hertz
// takes seconds and tens of megabytes (see min_resampled_rate).
#include "sound/engine/resampler.h"

#include "sound/engine/demuxer.h"
#include "sound/engine/mixmatrix.h"

extern "C" {
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <utility>

namespace velora::sound {

namespace {

// One sample of any of FFmpeg's PCM sample formats as a float.
float sample_as_float(const uint8_t* at, AVSampleFormat packed)
{
    switch (packed) {
    case AV_SAMPLE_FMT_U8:
        return (float(*at) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: {
        int16_t v;
        std::memcpy(&v, at, 2);
        return float(v) / 32768.0f;
    }
    case AV_SAMPLE_FMT_S32: {
        int32_t v;
        std::memcpy(&v, at, 4);
        return float(double(v) / 2147483648.0);
    }
    case AV_SAMPLE_FMT_S64: {
        int64_t v;
        std::memcpy(&v, at, 8);
        return float(double(v) / 9223372036854775808.0);
    }
    case AV_SAMPLE_FMT_FLT: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    case AV_SAMPLE_FMT_DBL: {
        double v;
        std::memcpy(&v, at, 8);
        return float(v);
    }
    default:
        return 0.0f;
    }
}

// A float file can hold any bit pattern. NaN or infinity would reach the
// device as noise and the spectrum as NaN, and huge values would overflow
// the mix and the transform: the former become silence, the latter are
// held 18 dB above full scale, where nothing real goes (the mixer limits
// what the device gets to full scale).
void sanitise(float* samples, size_t count)
{
    constexpr float limit = 8.0f;
    for (size_t i = 0; i < count; ++i) {
        const float v = samples[i];
        if (!(std::fabs(v) <= limit))
            samples[i] = std::isnan(v) ? 0.0f : std::copysign(limit, v);
    }
}

}

SourceSamples::~SourceSamples()
{
    av_channel_layout_uninit(&layout);
}

SourceSamples::SourceSamples(SourceSamples&& other) noexcept
    : planes(std::move(other.planes)), count(other.count), rate(other.rate), layout(other.layout)
{
    other.layout = AVChannelLayout{};
    other.count = 0;
}

SourceSamples& SourceSamples::operator=(SourceSamples&& other) noexcept
{
    if (this != &other) {
        av_channel_layout_uninit(&layout);
        planes = std::move(other.planes);
        count = std::exchange(other.count, 0);
        rate = other.rate;
        layout = std::exchange(other.layout, AVChannelLayout{});
    }
    return *this;
}

Resampler::Resampler(const AVChannelLayout& out_layout, int out_rate, const std::atomic<bool>& quit, Sink sink)
    : out_layout_(out_layout), out_rate_(out_rate), quit_(quit), sink_(std::move(sink))
{
    av_channel_layout_from_mask(&stereo_, AV_CH_LAYOUT_STEREO);
}

Resampler::~Resampler()
{
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
}

int64_t Resampler::convert(const AVFrame* frame, int64_t first, int64_t count)
{
    if (!frame) {
        int64_t delivered = 0;
        for (int n; swr_ && !quit_.load(std::memory_order_relaxed) && (n = run(nullptr, 0)) > 0;)
            delivered += emit(out_.data(), n);
        return delivered;
    }
    Samples in{frame->extended_data, AVSampleFormat(frame->format), &frame->ch_layout, frame->sample_rate,
               frame->nb_samples};
    if (in.rate < min_source_rate || in.rate > max_source_rate || in.layout->nb_channels <= 0
        || in.layout->nb_channels > max_file_channels || av_get_bytes_per_sample(in.format) <= 0)
        return -1;
    if (first > 0 || (count >= 0 && count < in.count))
        in = slice(in, first, count);
    if (in.layout->nb_channels > max_stream_channels)
        in = fold(in);
    if (in.rate >= min_resampled_rate) {
        // Converted at another rate as planar floats whatever the file's
        // format, so that songs of one rate go on through one context.
        if ((in.rate != out_rate_ || holding_) && in.format != AV_SAMPLE_FMT_FLTP)
            in = hold(in, 0, in.count, 1);
        if (holding_)
            return hold_head(in);
        return convert_samples(in);
    }
    // Raised in slices, so what is held stays small at any rate.
    const int times = (min_resampled_rate + in.rate - 1) / in.rate;
    const int slice_count = std::max(1, piece_frames / times);
    int64_t delivered = 0;
    for (int at = 0; at < in.count && !quit_.load(std::memory_order_relaxed); at += slice_count) {
        const Samples held = hold(in, at, std::min(slice_count, in.count - at), times);
        if (!matches(held) && configure(held) < 0)
            return -1;
        const int64_t n = feed(held);
        if (n < 0)
            return delivered > 0 ? delivered : n;
        delivered += n;
    }
    return delivered;
}

int64_t Resampler::feed(const Samples& in)
{
    if (!swr_)
        return 0;
    int64_t delivered = 0;
    const bool planar = av_sample_fmt_is_planar(in.format) != 0;
    const int channels = in.layout->nb_channels;
    const int sample_bytes = av_get_bytes_per_sample(in.format);
    planes_.resize(planar ? size_t(channels) : 1);
    // Input samples whose output fits one piece; at least one.
    const int64_t step = std::max<int64_t>(1, int64_t(piece_frames) * in_rate_ / out_rate_);
    for (int64_t at = 0; at < in.count && !quit_.load(std::memory_order_relaxed);) {
        const int count = int(std::min<int64_t>(step, in.count - at));
        for (size_t p = 0; p < planes_.size(); ++p)
            planes_[p] = in.data[p] + at * sample_bytes * (planar ? 1 : channels);
        const int n = run(planes_.data(), count);
        if (n < 0)
            return delivered > 0 ? delivered : n;
        swr_in_ += count;
        delivered += emit(out_.data(), n);
        at += count;
    }
    return delivered;
}

// Folds a frame of more channels than the ring holds onto a stereo pair
// (planar floats).
Samples Resampler::fold(const Samples& in)
{
    const int channels = in.layout->nb_channels;
    const AVSampleFormat packed = av_get_packed_sample_fmt(in.format);
    const bool planar = av_sample_fmt_is_planar(in.format) != 0;
    const int bytes = av_get_bytes_per_sample(in.format);
    left_.resize(size_t(channels));
    right_.resize(size_t(channels));
    fold_to_pair(*in.layout, left_.data(), right_.data());
    folded_[0].assign(size_t(in.count), 0.0f);
    folded_[1].assign(size_t(in.count), 0.0f);
    for (int c = 0; c < channels; ++c) {
        const float wl = float(left_[size_t(c)]);
        const float wr = float(right_[size_t(c)]);
        const uint8_t* base = planar ? in.data[c] : in.data[0] + size_t(c) * size_t(bytes);
        const size_t stride = planar ? size_t(bytes) : size_t(bytes) * size_t(channels);
        for (int i = 0; i < in.count; ++i) {
            const float v = sample_as_float(base + size_t(i) * stride, packed);
            folded_[0][size_t(i)] += wl * v;
            folded_[1][size_t(i)] += wr * v;
        }
    }
    folded_planes_[0] = reinterpret_cast<const uint8_t*>(folded_[0].data());
    folded_planes_[1] = reinterpret_cast<const uint8_t*>(folded_[1].data());
    return {folded_planes_, AV_SAMPLE_FMT_FLTP, &stereo_, in.rate, in.count};
}

// Samples [first, first + count) of `in`; to its end with a negative count.
Samples Resampler::slice(const Samples& in, int64_t first, int64_t count)
{
    first = std::clamp<int64_t>(first, 0, in.count);
    count = count < 0 ? in.count - first : std::min<int64_t>(count, in.count - first);
    const bool planar = av_sample_fmt_is_planar(in.format) != 0;
    const int64_t step = av_get_bytes_per_sample(in.format) * (planar ? 1 : std::max(1, in.layout->nb_channels));
    skipped_planes_.resize(planar ? size_t(std::max(0, in.layout->nb_channels)) : 1);
    for (size_t p = 0; p < skipped_planes_.size(); ++p)
        skipped_planes_[p] = in.data[p] + first * step;
    Samples out = in;
    out.data = skipped_planes_.data();
    out.count = int(count);
    return out;
}

// Samples [first, first + count) of `in`, each repeated `times` times.
Samples Resampler::hold(const Samples& in, int first, int count, int times)
{
    const int channels = in.layout->nb_channels;
    const AVSampleFormat packed = av_get_packed_sample_fmt(in.format);
    const bool planar = av_sample_fmt_is_planar(in.format) != 0;
    const int bytes = av_get_bytes_per_sample(in.format);
    held_.resize(size_t(channels));
    held_planes_.resize(size_t(channels));
    for (int c = 0; c < channels; ++c) {
        std::vector<float>& to = held_[size_t(c)];
        to.resize(size_t(count) * size_t(times));
        const uint8_t* base = planar ? in.data[c] : in.data[0] + size_t(c) * size_t(bytes);
        const size_t stride = planar ? size_t(bytes) : size_t(bytes) * size_t(channels);
        for (int i = 0; i < count; ++i)
            std::fill_n(to.begin() + ptrdiff_t(i) * times, times,
                        sample_as_float(base + size_t(first + i) * stride, packed));
        held_planes_[size_t(c)] = reinterpret_cast<const uint8_t*>(to.data());
    }
    return {held_planes_.data(), AV_SAMPLE_FMT_FLTP, in.layout, in.rate * times, count * times};
}

// Passes on the frames of [out_begin_, out_end_) among `count` just made.
int Resampler::emit(const float* frames, int count)
{
    const int64_t from = swr_out_;
    swr_out_ += count;
    const int64_t begin = std::max(from, out_begin_);
    const int64_t end = std::min(swr_out_, out_end_);
    if (begin >= end)
        return 0;
    sink_(frames + (begin - from) * out_layout_.nb_channels, int(end - begin));
    return int(end - begin);
}

// Keeps the last samples fed, planar floats, for a join to carry on from.
void Resampler::remember(const Samples& in)
{
    const int64_t period = in.rate / std::gcd(in.rate, out_rate_);
    const int64_t keep = std::min(period, max_period) + seam_frames;
    const size_t channels = size_t(in.layout->nb_channels);
    try {
        if (kept_.size() != channels) {
            kept_.assign(channels, {});
            kept_from_ = swr_in_;
        }
        for (size_t c = 0; c < channels; ++c) {
            const auto* from = reinterpret_cast<const float*>(in.data[c]);
            kept_[c].insert(kept_[c].end(), from, from + in.count);
        }
    } catch (const std::bad_alloc&) {
        // Without its last samples the stream plays on, and joins alone.
        kept_.clear();
        renumbered_ = true;
        return;
    }
    // Trimmed once twice the keep, so each sample moves at most once.
    const int64_t have = int64_t(kept_[0].size());
    if (have > 2 * keep) {
        for (auto& plane : kept_)
            plane.erase(plane.begin(), plane.begin() + (have - keep));
        kept_from_ += have - keep;
    }
}

void Resampler::hold_back(int64_t frames)
{
    holding_ = true;
    hold_frames_ = frames;
}

int64_t Resampler::hold_head(const Samples& in)
{
    // A change of rate or channels before the head is whole: nothing to
    // carry on across.
    if (head_.count > 0 && (in.rate != head_.rate || av_channel_layout_compare(in.layout, &head_.layout) != 0)) {
        const int64_t n = carry_on(nullptr, 0);
        if (n < 0)
            return n;
        return n + convert_samples(in);
    }
    try {
        if (head_.count == 0) {
            av_channel_layout_uninit(&head_.layout);
            if (av_channel_layout_copy(&head_.layout, in.layout) < 0)
                return -1;
            head_.rate = in.rate;
            head_.planes.assign(size_t(in.layout->nb_channels), {});
        }
        for (size_t c = 0; c < head_.planes.size(); ++c) {
            const auto* from = reinterpret_cast<const float*>(in.data[c]);
            head_.planes[c].insert(head_.planes[c].end(), from, from + in.count);
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    head_.count += in.count;
    if (head_.count >= hold_frames_)
        holding_ = false;
    return 0;
}

bool Resampler::copy_held(SourceSamples& head) const
{
    av_channel_layout_uninit(&head.layout);
    if (head_.count > 0 && av_channel_layout_copy(&head.layout, &head_.layout) < 0)
        return false;
    try {
        head.planes = head_.planes;
    } catch (const std::bad_alloc&) {
        return false;
    }
    head.count = head_.count;
    head.rate = head_.rate;
    return true;
}

int64_t Resampler::carry_on(const SourceSamples* tail, int64_t skip)
{
    holding_ = false;
    hold_frames_ = 0;
    SourceSamples head = std::move(head_);
    head_ = SourceSamples{};
    int64_t delivered = 0;
    if (tail && tail->count > 0) {
        const Samples in = planar(*tail);
        // A context of its own, whose numbering starts on the tail.
        if (configure(in) < 0)
            return -1;
        out_begin_ = skip;
        remember(in);
        const int64_t n = feed(in);
        if (n < 0)
            return n;
        delivered += n;
    }
    if (head.count > 0) {
        const int64_t n = convert_samples(planar(head));
        if (n < 0)
            return delivered > 0 ? delivered : n;
        delivered += n;
    }
    return delivered;
}

bool Resampler::run_into(const SourceSamples& head, SourceSamples& tail, int64_t& skip)
{
    if (!swr_ || renumbered_ || in_rate_ == out_rate_ || in_format_ != AV_SAMPLE_FMT_FLTP || head.rate != in_rate_
        || head.count < seam_frames || av_channel_layout_compare(&head.layout, &in_layout_) != 0)
        return false;
    const int64_t g = std::gcd(in_rate_, out_rate_);
    const int64_t in_period = in_rate_ / g, out_period = out_rate_ / g;
    if (in_period > max_period || out_period > max_phases)
        return false;
    // The run after starts over on a sample where the ratio's period begins,
    // so its context takes the same phases as this one.
    const int64_t end = swr_in_;
    const int64_t from = std::max<int64_t>(0, (end - seam_frames) / in_period) * in_period;
    if (from < kept_from_ || kept_.empty())
        return false;
    const int64_t last = (end * out_rate_ + in_rate_ - 1) / in_rate_;
    SourceSamples carried;
    if (av_channel_layout_copy(&carried.layout, &in_layout_) < 0)
        return false;
    carried.rate = in_rate_;
    carried.count = end - from;
    try {
        carried.planes.resize(kept_.size());
        for (size_t c = 0; c < kept_.size(); ++c) {
            const auto begin = kept_[c].begin() + (from - kept_from_);
            carried.planes[c].assign(begin, begin + carried.count);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    out_end_ = last;
    if (convert_samples(planar(head)) < 0)
        return false;
    skip = last - from / in_period * out_period;
    tail = std::move(carried);
    return true;
}

Samples Resampler::planar(const SourceSamples& samples)
{
    carried_planes_.resize(samples.planes.size());
    for (size_t c = 0; c < samples.planes.size(); ++c)
        carried_planes_[c] = reinterpret_cast<const uint8_t*>(samples.planes[c].data());
    return {carried_planes_.data(), AV_SAMPLE_FMT_FLTP, &samples.layout, samples.rate, int(samples.count)};
}

int64_t Resampler::convert_samples(const Samples& in)
{
    if (!matches(in) && configure(in) < 0)
        return -1;
    if (in.rate != out_rate_)
        remember(in);
    return feed(in);
}

int Resampler::run(const uint8_t** in, int in_count)
{
    const int capacity = swr_get_out_samples(swr_, in_count) + 16;
    if (capacity <= 0)
        return 0;
    // Drained in pieces too: what is held back can be as long as a frame.
    const int room = in ? capacity : std::min(capacity, piece_frames);
    out_.resize(size_t(room) * size_t(out_layout_.nb_channels));
    uint8_t* dst = reinterpret_cast<uint8_t*>(out_.data());
    const int n = swr_convert(swr_, &dst, room, in, in_count);
    if (n > 0)
        sanitise(out_.data(), size_t(n) * size_t(out_layout_.nb_channels));
    return n;
}

bool Resampler::matches(const Samples& in) const
{
    return swr_ && in.format == in_format_ && in.rate == in_rate_
           && av_channel_layout_compare(in.layout, &in_layout_) == 0;
}

int Resampler::configure(const Samples& samples)
{
    renumbered_ = renumbered_ || swr_in_ > 0;
    swr_in_ = swr_out_ = 0;
    out_begin_ = 0;
    out_end_ = INT64_MAX;
    kept_.clear();
    swr_free(&swr_);
    av_channel_layout_uninit(&in_layout_);
    AVChannelLayout in{};
    if (samples.layout->order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, samples.layout->nb_channels);
    else
        av_channel_layout_copy(&in, samples.layout);
    int r = swr_alloc_set_opts2(&swr_, &out_layout_, AV_SAMPLE_FMT_FLT, out_rate_, &in, samples.format, samples.rate, 0,
                                nullptr);
    if (r >= 0)
        r = swr_init(swr_);
    av_channel_layout_uninit(&in);
    if (r < 0) {
        swr_free(&swr_);
        return r;
    }
    av_channel_layout_copy(&in_layout_, samples.layout);
    in_format_ = samples.format;
    in_rate_ = samples.rate;
    return 0;
}

}
