// Channel calls: state queries and control of a playing stream.
#include "sound/engine/internal.h"

#include <cmath>

using namespace velora::sound;

namespace {

// True until the stream's last frame has been heard, paused or not.
bool sounding(const System& system, const Channel& channel)
{
    const Decoding& run = *channel.stream->decoding;
    if (!run.ended.load(std::memory_order_acquire) || run.ring.readable() > 0)
        return true;
    return heard_frame(system, channel) < double(run.ring.write_position());
}

}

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
    Channel* channel = find_channel(handle);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    // The callback fades towards the new state, so neither edge clicks.
    channel->paused = paused != 0;
    channel->pause_request.store(channel->paused, std::memory_order_release);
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
    const double frame = heard_frame(*system, *channel);
    const double value = postype == FMOD_TIMEUNIT_MS ? frame * 1000.0 / double(system->output.freq) : frame;
    *position = unsigned(std::min(std::floor(value), 4294967295.0));
    return FMOD_OK;
}
