// Channel calls: state queries and control of a playing stream.
#include "sound/engine/internal.h"

#include <cmath>

using namespace velora::sound;

FMOD_RESULT FMOD_Channel_IsPlaying(FMOD_CHANNEL* handle, FMOD_BOOL* isplaying)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!isplaying)
        return FMOD_ERR_INVALID_PARAM;
    *isplaying = sounding(*system, *channel) ? 1 : 0;
    // A channel that should be heard while the device, closed when nothing
    // was audible, cannot be opened again: the keeper tries again meanwhile.
    if (*isplaying && channel->stream && !channel->paused && !system->device && system->output_failed)
        return FMOD_ERR_OUTPUT_INIT;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetPaused(FMOD_CHANNEL* handle, FMOD_BOOL* paused)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Channel* channel = find_channel(handle);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!paused)
        return FMOD_ERR_INVALID_PARAM;
    *paused = channel->paused ? 1 : 0;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetPaused(FMOD_CHANNEL* handle, FMOD_BOOL paused)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    // The callback fades towards the new state, so neither edge clicks.
    channel->paused = paused != 0;
    channel->pause_request.store(channel->paused, std::memory_order_release);
    want_output(*system);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL* handle)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    stop_channel(*system, *channel);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetPosition(FMOD_CHANNEL* handle, unsigned int* position, FMOD_TIMEUNIT postype)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!position || (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM))
        return FMOD_ERR_INVALID_PARAM;
    // A capture's position is what it has taken in, at the output rate too.
    // Until the join to a queued stream is heard, the stream before it is.
    const double frame = channel->capture ? double(channel->capture->ring.write_position())
                         : hearing_previous(*system, *channel)
                             ? channel->previous_clock.heard(clock_now(*system), system->ticks_per_second,
                                                             double(system->output.freq), system->latency)
                             : heard_frame(*system, *channel);
    const double value = postype == FMOD_TIMEUNIT_MS ? frame * 1000.0 / double(system->output.freq) : frame;
    *position = unsigned(std::min(std::floor(value), 4294967295.0));
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL* handle, float volume)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Channel* channel = find_channel(handle);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!(volume >= 0.0f && volume <= 1.0f))
        return FMOD_ERR_INVALID_PARAM;
    // The callback ramps towards it, so the change does not click.
    channel->volume = volume;
    channel->volume_target.store(volume, std::memory_order_relaxed);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetVolume(FMOD_CHANNEL* handle, float* volume)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Channel* channel = find_channel(handle);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!volume)
        return FMOD_ERR_INVALID_PARAM;
    *volume = channel->volume;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_SetPosition(FMOD_CHANNEL* handle, unsigned int position, FMOD_TIMEUNIT postype)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (postype != FMOD_TIMEUNIT_MS && postype != FMOD_TIMEUNIT_PCM)
        return FMOD_ERR_INVALID_PARAM;
    // A capture has only the present to be at.
    if (channel->capture)
        return FMOD_ERR_UNSUPPORTED;
    // The callback lets go of the voice, so not one more frame of what was
    // decoded for the old position is mixed; the decoder starts over at the
    // new one into an emptied ring, which the spectrum reads nothing before.
    {
        DeviceLock callback_out(*system);
        // A join made since the lookup moves the seek to the stream joined.
        settle_joins(*system);
        channel->voice.store(nullptr, std::memory_order_release);
    }
    Stream& stream = *channel->stream;
    const uint64_t rate = uint64_t(system->output.freq);
    uint64_t frame = postype == FMOD_TIMEUNIT_MS ? uint64_t(position) * rate / 1000 : position;
    // At or past the end the channel ends there, as if it had played so far.
    const bool past = stream.format.duration > 0 && double(frame) >= stream.format.duration * double(rate);
    if (past)
        frame = uint64_t(std::llround(stream.format.duration * double(rate)));
    // The stream joined from is no longer next to what is heard.
    channel->previous.reset();
    channel->previous_sound = nullptr;
    if (past ? !stream.end_at(frame) : !stream.start_decoding(frame)) {
        // No run to play from: the channel stops, so its handle is stale
        // rather than live with nothing behind it.
        stop_channel(*system, *channel);
        return FMOD_ERR_THREAD;
    }
    {
        DeviceLock callback_out(*system);
        channel->clock.reset(clock_now(*system), frame);
        // Fades in from silence like a resume; paused, it stays silent.
        channel->gain = 0.0f;
        channel->primed = false;
        channel->voice.store(stream.decoding.get(), std::memory_order_release);
    }
    want_output(*system);
    return FMOD_OK;
}
