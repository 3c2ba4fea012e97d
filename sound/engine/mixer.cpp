// The device callback: mixes every playing channel's ring into the device
// buffer, scaled by each channel's volume. The rings keep the stream as
// decoded, so the spectrum, read from them, does not change with the volume.
// It runs on SDL's audio thread, so it only reads rings, does arithmetic and
// publishes positions: no allocation, no lock of ours, no Qt.
#include "sound/engine/internal.h"

#include <algorithm>
#include <cstring>

namespace velora::sound {

void mix_callback(void* userdata, Uint8* bytes, int length)
{
    System& system = *static_cast<System*>(userdata);
    const uint64_t began = SDL_GetPerformanceCounter();
    const uint64_t now = clock_now(system);
    const int device_channels = std::min<int>(system.output.channels, max_device_channels);
    const int stride = system.output.channels;
    float* out = reinterpret_cast<float*>(bytes);
    const int frames = length / int(sizeof(float) * size_t(stride));
    std::memset(bytes, 0, size_t(length));

    const float step = 1.0f / float(ramp_frames);
    const float volume_step = 1.0f / float(volume_ramp_frames);
    const double ticks_per_frame = system.ticks_per_second / double(system.output.freq);
    for (int c = 0; c < system.channel_count; ++c) {
        Channel& channel = system.channels[c];
        Decoding* stream = channel.voice.load(std::memory_order_acquire);
        if (!stream)
            continue;
        const bool pause = channel.pause_request.load(std::memory_order_acquire);
        float gain = channel.gain;
        if (pause && gain <= 0.0f)
            continue;
        const float volume = channel.volume_target.load(std::memory_order_relaxed);
        // A voice starts once a whole buffer is decoded, so the first
        // callbacks do not play a gap while the decoder gets going.
        if (!channel.primed) {
            if (stream->ring.readable() < uint64_t(frames) && !stream->ended.load(std::memory_order_acquire))
                continue;
            channel.primed = true;
            // Nothing was heard yet: no ramp from a volume never played.
            channel.level = volume;
        }
        float level = channel.level;
        // One run after another: a queued stream follows on the frame after
        // the last one of the run before it.
        int done = 0;
        for (;;) {
            FrameRing& ring = stream->ring;
            const uint64_t start = ring.read_position();
            const uint64_t readable = ring.readable();
            const int wanted = frames - done;
            const int available = int(std::min<uint64_t>(readable, uint64_t(wanted)));
            const bool ended = stream->ended.load(std::memory_order_acquire);
            if (readable < uint64_t(wanted) && !pause && !ended)
                system.underruns.store(system.underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            const int in = stream->channels;
            const float target = pause ? 0.0f : 1.0f;
            int n = 0;
            for (; n < available; ++n) {
                if (gain != target) {
                    gain = pause ? std::max(0.0f, gain - step) : std::min(1.0f, gain + step);
                    if (pause && gain <= 0.0f)
                        break;
                }
                if (level != volume)
                    level =
                        level < volume ? std::min(volume, level + volume_step) : std::max(volume, level - volume_step);
                const float* f = ring.frame(start + uint64_t(n));
                float* o = out + (done + n) * stride;
                for (int oc = 0; oc < device_channels; ++oc) {
                    float acc = 0.0f;
                    for (int ic = 0; ic < in; ++ic)
                        acc += stream->mix[oc][ic] * f[ic];
                    o[oc] += acc * gain * level;
                }
            }
            // When this buffer's first frame of the run is mixed to sound.
            const uint64_t at = now + uint64_t(double(done) * ticks_per_frame);
            if (n > 0) {
                ring.advance(uint64_t(n));
                channel.clock.note(at, start, uint64_t(n));
                stream->wake_decoder();
            }
            done += n;
            if (done == frames || n < available || !ended || ring.readable() > 0)
                break;
            Decoding* next = channel.next_voice.load(std::memory_order_acquire);
            if (!next)
                break;
            // The run is over: the next one's first frame is the next frame.
            const uint64_t join = now + uint64_t(double(done) * ticks_per_frame);
            channel.previous_clock.copy(channel.clock);
            channel.clock.reset(join, 0);
            channel.join_ticks.store(join, std::memory_order_release);
            channel.next_voice.store(nullptr, std::memory_order_relaxed);
            channel.voice.store(next, std::memory_order_release);
            stream = next;
        }
        channel.gain = gain;
        channel.level = level;
    }

    // Channels add up, and resampling overshoots a full-scale input by up to
    // 5 dB: the device gets no more than full scale.
    for (int i = 0; i < frames * stride; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);

    system.callback_ticks.store(system.callback_ticks.load(std::memory_order_relaxed)
                                    + (SDL_GetPerformanceCounter() - began),
                                std::memory_order_relaxed);
    system.callback_frames.store(system.callback_frames.load(std::memory_order_relaxed) + uint64_t(frames),
                                 std::memory_order_relaxed);
}

}
