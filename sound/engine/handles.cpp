// The registry of live engine objects and the token lookups.
#include "sound/engine/internal.h"

namespace velora::sound {

namespace {
// The last serial handed out. It is 0 only before the first call, and the registry lock guards it.
uint64_t last_serial = 0;
}

uint64_t next_serial()
{
    // Masking keeps the serial within the 40 bits a token holds for it. At serial_mask, adding 1
    // masks to 0, and 0 is bumped to 1 because split_handle rejects serial 0.
    last_serial = (last_serial + 1) & serial_mask;
    if (last_serial == 0)
        last_serial = 1;
    return last_serial;
}

Registry& registry()
{
    // Never destroyed: engine objects may outlive static destruction order.
    static Registry* r = new Registry;
    return *r;
}

System* find_system(FMOD_SYSTEM* handle)
{
    uint32_t index = 0;
    uint64_t serial = 0;
    if (!split_handle(handle, Kind::system, index, serial))
        return nullptr;
    auto& systems = registry().systems;
    // A token is honoured only while its slot still holds the serial the token was made with, so a
    // slot that is given a new serial turns old tokens stale.
    if (index >= systems.size() || systems[index].serial != serial)
        return nullptr;
    return systems[index].system.get();
}

System* find_system_with_output(FMOD_SYSTEM* handle, FMOD_RESULT* failure)
{
    System* system = find_system(handle);
    if (!system) {
        *failure = FMOD_ERR_INVALID_HANDLE;
        return nullptr;
    }
    if (!system->output_ready) {
        *failure = FMOD_ERR_UNINITIALIZED;
        return nullptr;
    }
    return system;
}

Stream* find_stream(FMOD_SOUND* handle)
{
    uint32_t index = 0;
    uint64_t serial = 0;
    if (!split_handle(handle, Kind::sound, index, serial))
        return nullptr;
    auto& sounds = registry().sounds;
    if (index >= sounds.size() || sounds[index].serial != serial)
        return nullptr;
    Stream* stream = sounds[index].stream.get();
    // Settling the system's joins first lets the caller see the stream that each channel now
    // plays. A stream with no system skips this step.
    if (stream->system)
        settle_joins(*stream->system);
    return stream;
}

Channel* find_channel(FMOD_CHANNEL* handle, System** owner)
{
    uint32_t index = 0;
    uint64_t serial = 0;
    if (!split_handle(handle, Kind::channel, index, serial))
        return nullptr;
    // The index packs the system's slot above the low channel_bits (12) bits and the channel below
    // them. For example, index 0x2005 splits into system 2 and channel 5.
    const uint32_t system_index = index >> channel_bits;
    const int channel_index = int(index & ((1u << channel_bits) - 1));
    auto& systems = registry().systems;
    // A channel token carries no system serial, so only the slot's occupancy is checked here. The
    // channel's own serial is what decides whether the token is live.
    if (system_index >= systems.size() || !systems[system_index].system)
        return nullptr;
    System& system = *systems[system_index].system;
    if (channel_index >= system.channel_count || system.channels[channel_index].serial != serial)
        return nullptr;
    settle_joins(system);
    if (owner)
        *owner = &system;
    return &system.channels[channel_index];
}

FMOD_CHANNEL* channel_handle(const System& system, int index)
{
    // This packs the index that find_channel splits: the system's slot shifted up by channel_bits,
    // OR'd with the channel number.
    return make_handle<FMOD_CHANNEL>(Kind::channel, (system.index << channel_bits) | uint32_t(index),
                                     system.channels[index].serial);
}

uint64_t clock_now(const System& system)
{
    return system.manual_clock.load(std::memory_order_acquire) ? system.manual_ticks.load(std::memory_order_acquire)
                                                               : SDL_GetPerformanceCounter();
}

void use_device_clock(System& system)
{
    system.manual_clock.store(false, std::memory_order_release);
    system.ticks_per_second = double(SDL_GetPerformanceFrequency());
    // Latency is one buffer's length in seconds. For example, 512 samples at 48000 Hz gives about
    // 10.7 ms.
    system.latency = double(system.output.samples) / double(system.output.freq);
}

double heard_frame(const System& system, const Channel& channel)
{
    return channel.clock.heard(clock_now(system), system.ticks_per_second, double(system.output.freq), system.latency);
}

bool sounding(const System& system, const Channel& channel)
{
    if (channel.capture)
        return capture_running(*channel.capture);
    const Decoding* run = channel.stream ? channel.stream->decoding.get() : nullptr;
    if (!run)
        return false;
    // A stream queued to follow is heard next.
    if (channel.next)
        return true;
    // The channel keeps sounding while its decoder has not ended or its ring still holds unread
    // frames.
    if (!run->ended.load(std::memory_order_acquire) || run->ring.readable() > 0)
        return true;
    // Once the ring is drained, the channel sounds until the heard frame passes the last frame
    // written. This covers frames already mixed but still inside the device's latency.
    return heard_frame(system, channel) < double(run->ring.write_position());
}

void stop_channel(System& system, Channel& channel)
{
    if (channel.capture)
        stop_capture(system, channel);
    Stream* stream = channel.stream;
    {
        // Both voices are cleared under the device lock, so the callback cannot be mixing them
        // when the decoders are stopped below.
        DeviceLock callback_out(system);
        channel.voice.store(nullptr, std::memory_order_release);
        channel.next_voice.store(nullptr, std::memory_order_release);
    }
    if (Stream* next = std::exchange(channel.next, nullptr)) {
        next->stop_decoding();
        next->queued_on = -1;
    }
    channel.previous.reset();
    channel.previous_sound = nullptr;
    if (stream) {
        // Never waits: the decoder quits on its own thread.
        stream->stop_decoding();
        stream->channel_index = -1;
    }
    channel.stream = nullptr;
    // Serial 0 marks the channel free, and every token made for it becomes stale.
    channel.serial = 0;
    channel.paused = false;
}

}
