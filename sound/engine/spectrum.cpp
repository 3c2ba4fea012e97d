// The amplitude spectrum of a channel around the frame being heard now, and of
// a stream at any frame without playing it; both through the same transform.
#include "sound/engine/internal.h"

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>

using namespace velora::sound;

namespace {

constexpr int window_types = 6;
// Frames the callback may take while we copy, beyond which we copy again.
constexpr uint64_t copy_slack = 4096;

// One transform size: its plan, its buffers and its windows, made once. FFTW's
// planner is not thread-safe; everything here is used under the registry lock.
struct Transform {
    int size = 0;
    float* in = nullptr;
    fftwf_complex* out = nullptr;
    fftwf_plan plan = nullptr;
    std::vector<float> window[window_types];
    double gain[window_types] = {}; // amplitude scale for bins 1..size/2-1

    ~Transform()
    {
        if (plan)
            fftwf_destroy_plan(plan);
        fftwf_free(in);
        fftwf_free(out);
    }

    const std::vector<float>& window_of(int type)
    {
        std::vector<float>& w = window[type];
        if (!w.empty())
            return w;
        // Periodic windows: a sine centred on a bin then lands exactly on it.
        w.resize(size_t(size));
        double sum = 0.0;
        for (int i = 0; i < size; ++i) {
            const double x = 2.0 * M_PI * i / size;
            double v = 1.0;
            switch (type) {
            case FMOD_DSP_FFT_WINDOW_RECT:
                v = 1.0;
                break;
            case FMOD_DSP_FFT_WINDOW_TRIANGLE:
                v = 1.0 - std::fabs(2.0 * i / size - 1.0);
                break;
            case FMOD_DSP_FFT_WINDOW_HAMMING:
                v = 0.54 - 0.46 * std::cos(x);
                break;
            case FMOD_DSP_FFT_WINDOW_HANNING:
                v = 0.5 - 0.5 * std::cos(x);
                break;
            case FMOD_DSP_FFT_WINDOW_BLACKMAN:
                v = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
                break;
            case FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS:
                v = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
                break;
            }
            w[size_t(i)] = float(v);
            sum += v;
        }
        // A sine of amplitude a puts a/2 x sum(window) into its bin.
        gain[type] = 2.0 / sum;
        return w;
    }
};

std::map<int, std::unique_ptr<Transform>>& transforms()
{
    static auto* t = new std::map<int, std::unique_ptr<Transform>>;
    return *t;
}

Transform* transform_of(int size)
{
    auto& all = transforms();
    auto found = all.find(size);
    if (found != all.end())
        return found->second.get();
    auto t = std::make_unique<Transform>();
    t->size = size;
    t->in = static_cast<float*>(fftwf_malloc(sizeof(float) * size_t(size)));
    t->out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * size_t(size / 2 + 1)));
    if (!t->in || !t->out)
        return nullptr;
    // Measuring would take a third of a second per size on the GUI thread for
    // a gain of a few per cent; the estimate is planned in milliseconds.
    t->plan = fftwf_plan_dft_r2c_1d(size, t->in, t->out, FFTW_ESTIMATE);
    if (!t->plan)
        return nullptr;
    return all.emplace(size, std::move(t)).first->second.get();
}

bool valid_size(int n)
{
    return n >= 64 && n <= 8192 && (n & (n - 1)) == 0;
}

// Transforms t->in (already windowed) into numvalues amplitudes.
// The window type as the caller passed it. A C caller may pass any int, and
// reading it through the enum type is undefined for values outside the enum
// (the fuzzer's -1 trips UBSan's enum check), so its bytes are read as an int.
int window_index(const FMOD_DSP_FFT_WINDOW& windowtype)
{
    int index = 0;
    static_assert(sizeof index == sizeof windowtype, "the window type is passed as an int");
    std::memcpy(&index, &windowtype, sizeof index);
    return index;
}

// Copies window indices [from, to) that lie in the ring (window index i is
// the ring's frame first + i), windowed, into `in`; indices it has no frame
// for stay as they are (zero). False when the ring's reader moved on so far
// meanwhile that the frames read may have been overwritten.
bool copy_window(const FrameRing& ring, int64_t first, int64_t from, int64_t to, int channeloffset, const float* w,
                 float* in)
{
    const int channels = ring.channels();
    // The stream before a join may have fewer channels: that part is silent.
    if (channeloffset >= channels)
        return true;
    const uint64_t mask = ring.capacity() - 1;
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint64_t read = ring.read_position();
        const uint64_t written = ring.write_position();
        const int64_t oldest = int64_t(read) - int64_t(ring.history()) + int64_t(copy_slack);
        // Window indices [lo, hi) hold frames that exist and are safe to read.
        const int64_t lo = std::clamp<int64_t>(std::max<int64_t>(oldest, int64_t(ring.first())) - first, from, to);
        const int64_t hi = std::clamp<int64_t>(int64_t(written) - first, lo, to);
        std::fill(in + from, in + to, 0.0f);
        for (int64_t i = lo; i < hi;) {
            // Up to the ring's wrap, frames lie one after the other.
            const uint64_t at = uint64_t(first + i) & mask;
            const int64_t run = std::min<int64_t>(hi - i, int64_t(ring.capacity() - at));
            const float* src = ring.frame(uint64_t(first + i)) + channeloffset;
            for (int64_t j = 0; j < run; ++j)
                in[i + j] = FrameRing::observe(&src[j * channels]) * w[i + j];
            i += run;
        }
        // The frames read are good if the reader did not move on far enough
        // for the producer to reuse them meanwhile.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (ring.read_position() - read <= copy_slack)
            return true;
    }
    return false;
}

void amplitudes(Transform& t, int windowtype, float* spectrumarray, int numvalues)
{
    fftwf_execute(t.plan);
    const float gain = float(t.gain[windowtype]);
    for (int k = 0; k < numvalues; ++k) {
        const float re = t.out[k][0];
        const float im = t.out[k][1];
        spectrumarray[k] = std::sqrt(re * re + im * im) * gain;
    }
    // A constant has no mirror image to share its energy with.
    spectrumarray[0] *= 0.5f;
}

}

FMOD_RESULT FMOD_Channel_GetSpectrum(FMOD_CHANNEL* handle, float* spectrumarray, int numvalues, int channeloffset,
                                     FMOD_DSP_FFT_WINDOW windowtype)
{
    return FMOD_Channel_GetSpectrumOffset(handle, 0, FMOD_TIMEUNIT_PCM, spectrumarray, numvalues, channeloffset,
                                          windowtype);
}

FMOD_RESULT FMOD_Channel_GetSpectrumOffset(FMOD_CHANNEL* handle, int offset, FMOD_TIMEUNIT offsettype,
                                           float* spectrumarray, int numvalues, int channeloffset,
                                           FMOD_DSP_FFT_WINDOW windowtype)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    const FrameRing& ring = channel->capture ? channel->capture->ring : channel->stream->decoding->ring;
    const int channels = ring.channels();
    const int window_type = window_index(windowtype);
    if (!spectrumarray || !valid_size(numvalues) || window_type < 0 || window_type >= window_types || channeloffset < 0
        || channeloffset >= channels || (offsettype != FMOD_TIMEUNIT_PCM && offsettype != FMOD_TIMEUNIT_MS))
        return FMOD_ERR_INVALID_PARAM;
    const int64_t shift =
        offsettype == FMOD_TIMEUNIT_PCM ? int64_t(offset) : int64_t(offset) * system->output.freq / 1000;

    const int size = 2 * numvalues;
    Transform* t = transform_of(size);
    if (!t)
        return FMOD_ERR_MEMORY;
    const std::vector<float>& window = t->window_of(window_type);

    // The window is centred `shift` frames after the frame being heard: at
    // 0, half of it has been heard, half is still in the device buffer or the
    // ring. A capture has no future: its window ends at the newest frame, or
    // earlier. Across a join it reads the end of the stream before and the
    // start of the one after, as heard.
    const float* w = window.data();
    std::fill(t->in, t->in + size, 0.0f);
    bool copied = true;
    if (channel->capture) {
        copied = copy_window(ring, int64_t(ring.write_position()) - size + std::min<int64_t>(shift, 0), 0, size,
                             channeloffset, w, t->in);
    } else if (hearing_previous(*system, *channel)) {
        const int64_t first =
            int64_t(std::floor(channel->previous_clock.heard(clock_now(*system), system->ticks_per_second,
                                                             double(system->output.freq), system->latency)))
            + shift - numvalues;
        const int64_t end = int64_t(channel->previous_end);
        const int64_t split = std::clamp<int64_t>(end - first, 0, size);
        copied = copy_window(channel->previous->ring, first, 0, split, channeloffset, w, t->in)
                 && copy_window(ring, first - end, split, size, channeloffset, w, t->in);
    } else {
        const int64_t first = int64_t(std::floor(heard_frame(*system, *channel))) + shift - numvalues;
        const Decoding* before = channel->previous.get();
        const int64_t split = before ? std::clamp<int64_t>(-first, 0, size) : 0;
        if (split > 0)
            copied =
                copy_window(before->ring, first + int64_t(channel->previous_end), 0, split, channeloffset, w, t->in);
        // Near its end, the stream queued to follow is the window's future.
        const Decoding* run = channel->stream->decoding.get();
        const Decoding* after =
            channel->next && run->ended.load(std::memory_order_acquire) ? channel->next->decoding.get() : nullptr;
        const int64_t end = int64_t(ring.write_position());
        const int64_t until = after ? std::clamp<int64_t>(end - first, split, size) : size;
        copied = copy_window(ring, first, split, until, channeloffset, w, t->in) && copied;
        if (after)
            copied = copy_window(after->ring, first - end, until, size, channeloffset, w, t->in) && copied;
    }
    if (!copied)
        std::fill(t->in, t->in + size, 0.0f);

    amplitudes(*t, window_type, spectrumarray, numvalues);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_GetSpectrumAt(FMOD_SOUND* sound, unsigned int position, float* spectrumarray, int numvalues,
                                     int channeloffset, FMOD_DSP_FFT_WINDOW windowtype)
{
    std::unique_lock<std::mutex> lock(registry().mutex);
    Stream* stream = find_stream(sound);
    if (!stream)
        return FMOD_ERR_INVALID_HANDLE;
    const int window_type = window_index(windowtype);
    if (!spectrumarray || !valid_size(numvalues) || window_type < 0 || window_type >= window_types || channeloffset < 0
        || channeloffset >= stream->channels)
        return FMOD_ERR_INVALID_PARAM;
    if (stream->channel_index >= 0 || stream->queued_on >= 0)
        return FMOD_ERR_CHANNEL_BUSY;

    const int size = 2 * numvalues;
    Transform* t = transform_of(size);
    if (!t)
        return FMOD_ERR_MEMORY;
    const std::vector<float>& window = t->window_of(window_type);

    // The window [first, end) is centred on `position`, as the channel's is on
    // the frame being heard. We are the ring's reader here: reading up to the
    // window's end keeps the whole window in the ring's history behind us.
    const int64_t first = int64_t(position) - numvalues;
    const uint64_t end = uint64_t(position) + uint64_t(numvalues);
    if (!stream->reading || !stream->decoding
        || std::max<int64_t>(first, 0)
               < int64_t(stream->decoding->ring.read_position()) - int64_t(stream->decoding->ring.history())) {
        // Further back than the ring keeps: decode again from the beginning.
        stream->reading = true;
        if (!stream->start_decoding())
            return FMOD_ERR_THREAD;
    }
    // Waits for the decoder without the engine's lock; the run must still be
    // the stream's when the lock is taken again.
    const std::shared_ptr<Decoding> run = stream->decoding;
    FrameRing& ring = run->ring;
    while (ring.read_position() < end) {
        const uint64_t available = std::min(ring.readable(), end - ring.read_position());
        if (available == 0) {
            if (run->ended.load(std::memory_order_acquire) && ring.readable() == 0)
                break;
            lock.unlock();
            run->wait_for_frames(1);
            lock.lock();
            stream = find_stream(sound);
            if (!stream)
                return FMOD_ERR_INVALID_HANDLE;
            if (stream->decoding != run || stream->channel_index >= 0 || stream->queued_on >= 0)
                return FMOD_ERR_CHANNEL_BUSY;
            continue;
        }
        ring.advance(available);
        run->wake_decoder();
    }

    // Frames before the stream's start or past its end are silence.
    const int channels = stream->channels;
    const int64_t lo = std::clamp<int64_t>(-first, 0, size);
    const int64_t hi = std::clamp<int64_t>(int64_t(ring.write_position()) - first, lo, size);
    std::fill(t->in, t->in + lo, 0.0f);
    std::fill(t->in + hi, t->in + size, 0.0f);
    const float* w = window.data();
    for (int64_t i = lo; i < hi;) {
        const uint64_t at = uint64_t(first + i) & (ring.capacity() - 1);
        const int64_t run_length = std::min<int64_t>(hi - i, int64_t(ring.capacity() - at));
        const float* src = ring.frame(uint64_t(first + i)) + channeloffset;
        for (int64_t j = 0; j < run_length; ++j)
            t->in[i + j] = src[j * channels] * w[i + j];
        i += run_length;
    }
    amplitudes(*t, window_type, spectrumarray, numvalues);
    return FMOD_OK;
}
