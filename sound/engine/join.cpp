// Songs one after another without a gap: a stream queued on a playing
// channel is decoded ahead, and the callback moves on to it on the frame
// after the last one of the stream it plays (mixer.cpp). The controlling
// thread takes the move in at its next lookup (settle_joins).
#include "sound/engine/internal.h"

#include <new>

using namespace velora::sound;

namespace velora::sound {

FMOD_SOUND* sound_handle(const Stream& stream)
{
    const auto& sounds = registry().sounds;
    for (size_t i = 0; i < sounds.size(); ++i)
        if (sounds[i].stream.get() == &stream)
            return make_handle<FMOD_SOUND>(Kind::sound, uint32_t(i), sounds[i].serial);
    return nullptr;
}

void settle_joins(System& system)
{
    for (int c = 0; c < system.channel_count; ++c) {
        Channel& channel = system.channels[c];
        Stream* next = channel.next;
        if (!next || channel.voice.load(std::memory_order_acquire) != next->decoding.get())
            continue;
        Stream* from = channel.stream;
        channel.previous = from->decoding;
        channel.previous_end = from->decoding ? from->decoding->ring.write_position() : 0;
        channel.previous_sound = sound_handle(*from);
        from->channel_index = -1;
        channel.stream = next;
        next->channel_index = c;
        next->queued_on = -1;
        channel.next = nullptr;
    }
}

void unqueue(System& system, Channel& channel)
{
    DeviceLock callback_out(system);
    // With the callback kept out, a join is either made or not.
    settle_joins(system);
    Stream* next = channel.next;
    if (!next)
        return;
    channel.next_voice.store(nullptr, std::memory_order_release);
    next->stop_decoding();
    next->queued_on = -1;
    channel.next = nullptr;
}

std::shared_ptr<Seam> seam_between(const Stream& from, const Stream& to)
{
    // Only a converted rate leaves a seam to close.
    if (!from.decoding || from.format.source_rate != to.format.source_rate || from.device_rate != to.device_rate
        || from.format.source_rate == from.device_rate
        || av_channel_layout_compare(&from.format.layout, &to.format.layout) != 0)
        return nullptr;
    std::shared_ptr<Seam> seam;
    try {
        seam = std::make_shared<Seam>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return from.decoding->attach_after(seam) ? seam : nullptr;
}

bool hearing_previous(const System& system, const Channel& channel)
{
    if (!channel.previous)
        return false;
    const uint64_t join = channel.join_ticks.load(std::memory_order_acquire);
    const double since = double(int64_t(clock_now(system) - join)) / system.ticks_per_second;
    return since < system.latency;
}

}

FMOD_RESULT FMOD_Channel_QueueSound(FMOD_CHANNEL* handle, FMOD_SOUND* sound)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    Stream* stream = nullptr;
    if (sound) {
        stream = find_stream(sound);
        if (!stream || stream->system != system)
            return FMOD_ERR_INVALID_HANDLE;
    }
    if (channel->capture)
        return FMOD_ERR_UNSUPPORTED;
    if (stream && stream->channel_index >= 0)
        return FMOD_ERR_CHANNEL_BUSY;
    unqueue(*system, *channel);
    if (!stream)
        return FMOD_OK;
    if (stream->queued_on >= 0)
        unqueue(*system, system->channels[stream->queued_on]);

    stream->reading = false;
    std::shared_ptr<Seam> seam = seam_between(*channel->stream, *stream);
    if (!stream->start_decoding(0, seam)) {
        if (seam)
            seam->abandon();
        return FMOD_ERR_THREAD;
    }
    channel->next = stream;
    stream->queued_on = int(channel - system->channels.get());
    {
        DeviceLock callback_out(*system);
        channel->next_voice.store(stream->decoding.get(), std::memory_order_release);
    }
    // A channel that ran out already goes on with it at once.
    want_output(*system);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Channel_GetCurrentSound(FMOD_CHANNEL* handle, FMOD_SOUND** sound)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = nullptr;
    Channel* channel = find_channel(handle, &system);
    if (!channel)
        return FMOD_ERR_INVALID_HANDLE;
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    if (channel->capture)
        return FMOD_ERR_UNSUPPORTED;
    *sound = hearing_previous(*system, *channel) ? channel->previous_sound : sound_handle(*channel->stream);
    return FMOD_OK;
}
