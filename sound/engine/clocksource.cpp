// The manual clock: tests step the mixer themselves instead of waiting for
// the device, so positions, pauses and ends land on exact frames whatever
// the machine's load.
#include "sound/engine/internal.h"

#include <chrono>
#include <new>

using namespace velora::sound;

namespace {

constexpr int max_mix_frames = 16384;
constexpr auto decoder_wait = std::chrono::seconds(10);

// The spectrum's largest window reaches this far past the frame heard.
constexpr uint64_t spectrum_ahead = 8192;

// Frames a voice must have decoded before `frames` are mixed: those and the
// spectrum's reach beyond them (or its stream has ended). The device clock,
// running at its pace, finds the decoder that far ahead, and a test must find
// the same whatever the machine's load.
uint64_t frames_wanted(const Decoding& run, int frames)
{
    return std::min<uint64_t>(uint64_t(frames) + spectrum_ahead, run.ring.capacity() - run.ring.history());
}

// The run of the first voice that is not ready to mix `frames`, or null when
// all are (registry lock held).
std::shared_ptr<Decoding> voice_not_ready(const System& system, int frames)
{
    auto not_ready = [frames](const Decoding* run) {
        return run && run->ring.readable() < frames_wanted(*run, frames) && !run->ended.load(std::memory_order_acquire);
    };
    for (int c = 0; c < system.channel_count; ++c) {
        const Channel& channel = system.channels[c];
        // A queued stream is decoded ahead as far, as it would be in time on
        // the device.
        const Decoding* voice = channel.voice.load(std::memory_order_acquire);
        const Decoding* next = channel.next_voice.load(std::memory_order_acquire);
        // One converted on from the voice's run (seam.h) starts once that
        // run has ended.
        if (next && next->before && voice && !voice->ended.load(std::memory_order_acquire))
            next = nullptr;
        for (const Decoding* run : {voice, next}) {
            if (!not_ready(run))
                continue;
            // The run is the current one of the stream played or queued.
            for (const Stream* stream : {channel.stream, channel.next})
                if (stream && stream->decoding.get() == run)
                    return stream->decoding;
        }
    }
    return nullptr;
}

}

FMOD_RESULT FMOD_System_SetClockSource(FMOD_SYSTEM* handle, FMOD_CLOCKSOURCE source)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (source != FMOD_CLOCK_DEVICE && source != FMOD_CLOCK_MANUAL)
        return FMOD_ERR_INVALID_PARAM;
    for (int c = 0; c < system->channel_count; ++c)
        if (system->channels[c].serial)
            return FMOD_ERR_CHANNEL_BUSY;
    if (source == FMOD_CLOCK_MANUAL) {
        // Once paused, SDL runs our callback no more.
        if (system->device)
            SDL_PauseAudioDevice(system->device, 1);
        system->manual_ticks.store(0);
        system->ticks_per_second = double(system->output.freq);
        system->latency = 0.0;
        system->manual_clock.store(true, std::memory_order_release);
    } else {
        use_device_clock(*system);
        if (system->device)
            SDL_PauseAudioDevice(system->device, 0);
        want_output(*system);
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Mix(FMOD_SYSTEM* handle, float* buffer, int frames)
{
    std::vector<float> scratch;
    const auto deadline = std::chrono::steady_clock::now() + decoder_wait;
    for (;;) {
        std::shared_ptr<Decoding> waiting_for;
        {
            std::lock_guard<std::mutex> lock(registry().mutex);
            FMOD_RESULT failure = FMOD_OK;
            System* system = find_system_with_output(handle, &failure);
            if (!system)
                return failure;
            if (frames < 1 || frames > max_mix_frames)
                return FMOD_ERR_INVALID_PARAM;
            if (!system->manual_clock.load())
                return FMOD_ERR_UNSUPPORTED;
            waiting_for = voice_not_ready(*system, frames);
            if (!waiting_for || std::chrono::steady_clock::now() > deadline) {
                float* out = buffer;
                if (!out) {
                    try {
                        scratch.resize(size_t(frames) * size_t(system->output.channels));
                    } catch (const std::bad_alloc&) {
                        return FMOD_ERR_MEMORY;
                    }
                    out = scratch.data();
                }
                mix_callback(system, reinterpret_cast<Uint8*>(out),
                             frames * int(sizeof(float)) * system->output.channels);
                system->manual_ticks.fetch_add(uint64_t(frames), std::memory_order_release);
                return FMOD_OK;
            }
        }
        // The decoders take no lock of ours; wait for them without holding it.
        waiting_for->wait_for_frames(frames_wanted(*waiting_for, frames), deadline);
    }
}
