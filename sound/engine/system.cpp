// The engine instance: the SDL output device, the streams it owns and
// starting a stream on a channel.
#include "sound/engine/internal.h"
#include "sound/engine/sdlaudio.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

using namespace velora::sound;

namespace {

// Used when SDL reports no default device rate or one outside 8000 to 192000 Hz, and as the rate a
// system without output reports.
constexpr int preferred_rate = 48000;
// Frames per callback asked of SDL; the device may grant another count, which lands in
// output.samples.
constexpr Uint16 device_buffer_frames = 512;

// Builds a handle from the system's registry index and the serial it got at creation, the same
// pair FMOD_System_Create stores in its slot.
FMOD_SYSTEM* system_handle(const System& s)
{
    return make_handle<FMOD_SYSTEM>(Kind::system, s.index, s.serial);
}

// Frees a stream's slot; the stream must not play any more.
void destroy_stream(Stream* stream)
{
    // Searches the sound slots for this exact stream; if none holds it, nothing changes, the
    // stream count included.
    auto& sounds = registry().sounds;
    for (auto& slot : sounds) {
        if (slot.stream.get() == stream) {
            // The count must drop before the reset, since the reset destroys the stream whose
            // system pointer is read here.
            stream->system->stream_count--;
            slot.stream.reset();
            slot.serial = 0;
            return;
        }
    }
}

}

namespace velora::sound {

// Called by FMOD_System_PlaySound under the registry lock. The first pass returns the lowest
// channel with no serial; the second reuses a finished one; -1 means every channel is busy.
int free_channel(System& system)
{
    for (int c = 0; c < system.channel_count; ++c)
        if (!system.channels[c].serial)
            return c;
    // All taken: reuse one whose stream has run out, as a finished sound no
    // longer needs its channel.
    for (int c = 0; c < system.channel_count; ++c) {
        const Channel& ch = system.channels[c];
        // A channel with no stream or no decoding run is never reused by this pass.
        const Decoding* run = ch.stream ? ch.stream->decoding.get() : nullptr;
        // Finished means the decoder ended, the callback emptied the ring, nothing is queued to
        // follow, and the frames heard reach all the decoder wrote: with 96000 frames written, the
        // channel becomes free once heard_frame reaches 96000.
        if (run && !ch.next && run->ended.load() && run->ring.readable() == 0
            && heard_frame(system, ch) >= double(run->ring.write_position()))
            return c;
    }
    // FMOD_System_PlaySound turns this into FMOD_ERR_CHANNEL_ALLOC.
    return -1;
}

}

// The lowest slot with no system is reused, otherwise one is appended; a registry holding
// max_systems systems refuses with FMOD_ERR_MEMORY, and *system stays null on every failure.
FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto& systems = registry().systems;
    size_t index = 0;
    while (index < systems.size() && systems[index].system)
        ++index;
    if (index >= max_systems)
        return FMOD_ERR_MEMORY;
    try {
        // If make_unique throws after this append, the new slot stays empty and a later Create
        // reuses it.
        if (index == systems.size())
            systems.emplace_back();
        auto s = std::make_unique<System>();
        s->index = uint32_t(index);
        // The slot and the system keep the same serial, which the handle carries.
        s->serial = next_serial();
        systems[index].serial = s->serial;
        systems[index].system = std::move(s);
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    }
    *system = system_handle(*systems[index].system);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* handle, int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata)
{
    std::unique_lock<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    // One to max_channels channels, and no driver data of any kind.
    if (maxchannels < 1 || maxchannels > max_channels || extradriverdata)
        return FMOD_ERR_INVALID_PARAM;
    if (system->output_ready || system->no_output)
        return FMOD_ERR_INITIALIZED;
    // No device is opened and no channels made, so channel_count stays 0 and FMOD_System_PlaySound
    // answers FMOD_ERR_UNSUPPORTED.
    if (flags & FMOD_INIT_NO_OUTPUT) {
        // Streams are read, never mixed: the format a device would most
        // likely have, and no channels.
        system->no_output = true;
        system->output.freq = preferred_rate;
        system->output.channels = 2;
        // A buffer size of 0 is what FMOD_System_GetOutputFormat then reports.
        system->output.samples = 0;
        return FMOD_OK;
    }
    // Without this hint SDL takes SIGINT and SIGTERM for its own quit event,
    // which nobody reads here, so neither would end the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // PulseAudio and PipeWire list the monitors of their outputs as capture
    // devices only when asked; they are what captures the desktop's sound.
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    // A device that a release is still closing may be the only one there is.
    // Its keeper takes the registry lock on its way out.
    lock.unlock();
    wait_for_device_closes();
    lock.lock();
    // With the lock dropped, another thread may have released this system or finished initialising
    // it, so both are checked again.
    system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (system->output_ready || system->no_output)
        return FMOD_ERR_INITIALIZED;
    if (!take_sdl_audio())
        return FMOD_ERR_OUTPUT_INIT;

    // Undoes what Init did after take_sdl_audio, for each failure from here on, and gives SDL
    // audio back.
    auto give_up = [system](FMOD_RESULT result) {
        if (system->device)
            SDL_CloseAudioDevice(system->device);
        system->device = 0;
        system->channels.reset();
        system->channel_count = 0;
        system->keeper.reset();
        give_back_sdl_audio();
        return result;
    };
    try {
        system->channels.reset(new Channel[size_t(maxchannels)]);
    } catch (const std::bad_alloc&) {
        return give_up(FMOD_ERR_MEMORY);
    }
    system->channel_count = maxchannels;

    SDL_AudioSpec want{};
    SDL_AudioSpec native{};
    // The device's own rate is asked for when SDL can tell it and it is plausible: a native 44100
    // gives 44100, a native 384000 or a failed query gives 48000.
    want.freq = SDL_GetDefaultAudioInfo(nullptr, &native, 0) == 0 && native.freq >= 8000 && native.freq <= 192000
                    ? native.freq
                    : preferred_rate;
    // Rate and channel count may change on open, the float format may not; the spec SDL grants
    // goes to system->output, which FMOD_System_CreateStream maps each stream's layout onto.
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = device_buffer_frames;
    want.callback = mix_callback;
    // The callback gets the System itself, so the System must outlive the open device.
    want.userdata = system;
    system->device = SDL_OpenAudioDevice(nullptr, 0, &want, &system->output,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    // A zero device means the open failed; a granted spec with no channels or no rate is refused
    // too.
    if (!system->device || system->output.channels < 1 || system->output.freq < 1)
        return give_up(FMOD_ERR_OUTPUT_INIT);
    // The keeper waits for the registry lock, held here until Init is done.
    if (const FMOD_RESULT r = start_keeper(*system, handle); r != FMOD_OK)
        return give_up(r);
    // Marked ready only once the keeper runs, so a failed keeper leaves the system uninitialised.
    system->output_ready = true;
    if (const char* driver = SDL_GetCurrentAudioDriver())
        system->driver = driver;
    list_capture_devices(*system);
    use_device_clock(*system);
    want_output(*system);
    // The device is unpaused last, once every part the callback may use is set up.
    SDL_PauseAudioDevice(system->device, 0);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* handle)
{
    std::unique_lock<std::mutex> lock(registry().mutex);
    // A capture device being opened on another thread comes back to this
    // system; the open finishes first (the lock is free meanwhile).
    System* system = nullptr;
    // Each wake looks the handle up again, since the system may be gone by then; the loop ends
    // when it is or when no capture open is pending.
    while ((system = find_system(handle)) && system->capture_opening)
        registry().capture_opened.wait(lock);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    // Every channel in use is stopped before the keeper is released.
    for (int c = 0; c < system->channel_count; ++c)
        if (system->channels[c].serial)
            stop_channel(*system, system->channels[c]);
    release_keeper(*system);
    // The device is not closed in this function; only its handle is cleared, after release_keeper.
    system->device = 0;
    // Every stream of this system is freed; its stream_count is left alone, as the system itself
    // is destroyed next.
    for (auto& slot : registry().sounds) {
        if (slot.stream && slot.stream->system == system) {
            slot.stream.reset();
            slot.serial = 0;
        }
    }
    auto& slot = registry().systems[system->index];
    slot.serial = 0;
    // The emptied slot is what FMOD_System_Create reuses.
    slot.system.reset();
    return FMOD_OK;
}

// Each output pointer may be null and is then skipped; a system without output reports 48000 Hz, 2
// channels and a buffer of 0.
FMOD_RESULT FMOD_System_GetOutputFormat(FMOD_SYSTEM* handle, int* rate, int* channels, int* buffer_frames)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (!system->output_ready && !system->no_output)
        return FMOD_ERR_UNINITIALIZED;
    if (rate)
        *rate = system->output.freq;
    if (channels)
        *channels = system->output.channels;
    if (buffer_frames)
        *buffer_frames = system->output.samples;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetOutputDriver(FMOD_SYSTEM* handle, char* name, int namelen)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (!name || namelen < 1)
        return FMOD_ERR_INVALID_PARAM;
    // copy_text keeps at most namelen - 1 bytes without splitting a UTF-8 sequence, so a namelen
    // of 1 gives an empty string.
    copy_text(system->driver, name, namelen);
    return FMOD_OK;
}

// Time spent in the callback against the audio it produced: 0.2 busy seconds for 10 audio seconds
// is a load of 2%.
FMOD_RESULT FMOD_System_GetCallbackLoad(FMOD_SYSTEM* handle, double* busy_seconds, double* audio_seconds)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (!busy_seconds || !audio_seconds)
        return FMOD_ERR_INVALID_PARAM;
    *busy_seconds = double(system->callback_ticks.load()) / system->ticks_per_second;
    *audio_seconds = double(system->callback_frames.load()) / double(system->output.freq);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_CreateStream(FMOD_SYSTEM* handle, const char* name_or_data, FMOD_MODE mode,
                                     FMOD_CREATESOUNDEXINFO* exinfo, FMOD_SOUND** sound)
{
    if (!sound)
        return FMOD_ERR_INVALID_PARAM;
    *sound = nullptr;
    std::unique_lock<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (!system->output_ready && !system->no_output)
        return FMOD_ERR_UNINITIALIZED;
    if (!name_or_data)
        return FMOD_ERR_INVALID_PARAM;
    // Only the FMOD_SOFTWARE mode bit is accepted, and no extended info at all.
    if (exinfo || (mode & ~FMOD_SOFTWARE) != 0)
        return FMOD_ERR_UNSUPPORTED;

    // The probe reads the file, which may take long (a slow disk, a network
    // share): other calls go on meanwhile, as it touches nothing shared.
    lock.unlock();
    std::shared_ptr<SourceFile> file;
    StreamFormat format;
    // Opening and probing run unlocked; a failed open skips the probe.
    FMOD_RESULT probed = open_source(name_or_data, file);
    if (probed == FMOD_OK)
        probed = probe_file(*file, format);
    lock.lock();
    // Released meanwhile: the handle is stale now.
    if (probed == FMOD_OK && find_system(handle) != system)
        probed = FMOD_ERR_INVALID_HANDLE;
    if (probed != FMOD_OK) {
        // The probe may have left an allocated layout, so each failure path frees it.
        av_channel_layout_uninit(&format.layout);
        return probed;
    }

    auto& sounds = registry().sounds;
    size_t index = 0;
    while (index < sounds.size() && sounds[index].stream)
        ++index;
    // A slot index must not exceed index_mask before it goes into a handle.
    if (index > index_mask) {
        av_channel_layout_uninit(&format.layout);
        return FMOD_ERR_MEMORY;
    }
    try {
        auto stream = std::make_unique<Stream>();
        stream->format = format;
        // Resetting the local format after the copy keeps the catch below from freeing the layout
        // the stream now holds; a throw in make_unique still frees it.
        format = {};
        stream->system = system;
        stream->file = std::move(file);
        stream->channels = stream->format.layout.nb_channels;
        stream->device_rate = system->output.freq;
        // Builds the stream's mix from its own channel layout down to the device's channel count.
        build_mix(stream->format.layout, system->output.channels, stream->mix);
        if (index == sounds.size())
            sounds.emplace_back();
        stream->serial = next_serial();
        sounds[index].serial = stream->serial;
        sounds[index].stream = std::move(stream);
    } catch (const std::bad_alloc&) {
        av_channel_layout_uninit(&format.layout);
        return FMOD_ERR_MEMORY;
    }
    // Counted only on success; destroy_stream takes it back off.
    system->stream_count++;
    *sound = make_handle<FMOD_SOUND>(Kind::sound, uint32_t(index), sounds[index].serial);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM* handle, FMOD_CHANNELINDEX channelid, FMOD_SOUND* sound, FMOD_BOOL paused,
                                  FMOD_CHANNEL** channel)
{
    if (channel)
        *channel = nullptr;
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    // A system without output has no channels; FMOD_Sound_ReadData is how its streams are read.
    if (system->no_output)
        return FMOD_ERR_UNSUPPORTED;
    if (!system->output_ready)
        return FMOD_ERR_UNINITIALIZED;
    Stream* stream = find_stream(sound);
    if (!stream || stream->system != system)
        return FMOD_ERR_INVALID_HANDLE;
    // An explicit channel must lie inside the system's channel array; FMOD_CHANNEL_FREE lets
    // free_channel choose.
    if (channelid != FMOD_CHANNEL_FREE && (channelid < 0 || channelid >= system->channel_count))
        return FMOD_ERR_INVALID_PARAM;

    // A stream plays on one channel at a time: playing it again restarts it.
    if (stream->channel_index >= 0)
        stop_channel(*system, system->channels[stream->channel_index]);
    if (stream->queued_on >= 0)
        unqueue(*system, system->channels[stream->queued_on]);

    // The stream's own channel was stopped just above, so free_channel may hand back that very
    // channel.
    const int index = channelid == FMOD_CHANNEL_FREE ? free_channel(*system) : channelid;
    if (index < 0)
        return FMOD_ERR_CHANNEL_ALLOC;
    Channel& target = system->channels[index];
    // Naming a busy channel takes it from whatever plays there.
    if (target.serial)
        stop_channel(*system, target);

    stream->reading = false;
    // The target channel is not claimed yet when this fails.
    if (!stream->start_decoding())
        return FMOD_ERR_THREAD;
    target.serial = next_serial();
    target.stream = stream;
    target.paused = paused != 0;
    target.volume = 1.0f;
    stream->channel_index = index;
    {
        // The callback is kept out while the state it reads is set; the decoding run is published
        // last, with release order.
        DeviceLock callback_out(*system);
        target.clock.reset(clock_now(*system), 0);
        // A paused start begins silent; an unpaused one at full gain.
        target.gain = paused ? 0.0f : 1.0f;
        target.primed = false;
        target.level = 1.0f;
        target.volume_target.store(1.0f);
        target.pause_request.store(paused != 0);
        target.voice.store(stream->decoding.get(), std::memory_order_release);
    }
    want_output(*system);
    if (channel)
        *channel = channel_handle(*system, index);
    return FMOD_OK;
}

// Counts the streams created on this system and not yet released.
FMOD_RESULT FMOD_System_GetStreamCount(FMOD_SYSTEM* handle, int* count)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (!count)
        return FMOD_ERR_INVALID_PARAM;
    *count = system->stream_count;
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND* sound)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Stream* stream = find_stream(sound);
    if (!stream)
        return FMOD_ERR_INVALID_HANDLE;
    // The stream is taken off its channel and out of any queue first, as destroy_stream needs a
    // stream that no longer plays.
    if (stream->channel_index >= 0)
        stop_channel(*stream->system, stream->system->channels[stream->channel_index]);
    if (stream->queued_on >= 0)
        unqueue(*stream->system, stream->system->channels[stream->queued_on]);
    destroy_stream(stream);
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_ReadData(FMOD_SOUND* sound, void* buffer, unsigned int lenbytes, unsigned int* read)
{
    if (read)
        *read = 0;
    std::unique_lock<std::mutex> lock(registry().mutex);
    Stream* stream = find_stream(sound);
    if (!stream)
        return FMOD_ERR_INVALID_HANDLE;
    if (!buffer || !read)
        return FMOD_ERR_INVALID_PARAM;
    // Queued to follow a channel, its run belongs to the callback too.
    if (stream->channel_index >= 0 || stream->queued_on >= 0)
        return FMOD_ERR_CHANNEL_BUSY;
    // A new run starts when the stream was last played rather than read, or has none; a read that
    // follows a read goes on with the same run.
    if (!stream->reading || !stream->decoding) {
        stream->reading = true;
        if (!stream->start_decoding())
            return FMOD_ERR_THREAD;
    }
    // Here the caller is the ring's reader, in the callback's place. It reads
    // under the lock and waits for the decoder without it; the run it started
    // with must still be the stream's when it takes the lock again, or the
    // stream was played, stopped or released meanwhile and the read ends.
    const std::shared_ptr<Decoding> run = stream->decoding;
    // Requests round down to whole frames: with 2 channels a frame is 8 bytes, so 1001 bytes ask
    // for 125 frames and at most 1000 bytes are written. Fewer than one frame's bytes read nothing
    // and return FMOD_OK.
    const uint64_t frame_bytes = uint64_t(stream->channels) * sizeof(float);
    const uint64_t wanted = lenbytes / frame_bytes;
    float* out = static_cast<float*>(buffer);
    uint64_t done = 0;
    while (done < wanted) {
        FrameRing& ring = stream->decoding->ring;
        const uint64_t available = std::min(ring.readable(), wanted - done);
        if (available == 0) {
            // The ring is looked at again after the ended flag, so frames written before the flag
            // was set are still read.
            if (stream->decoding->ended.load(std::memory_order_acquire) && ring.readable() == 0)
                break;
            lock.unlock();
            // The shared pointer keeps the run alive while this waits unlocked, even if the stream
            // is released meanwhile.
            run->wait_for_frames(1);
            lock.lock();
            stream = find_stream(sound);
            // The read stops when the stream was released, played or restarted while the lock was
            // free.
            if (!stream || stream->decoding != run || !stream->reading)
                break;
            continue;
        }
        const uint64_t start = ring.read_position();
        for (uint64_t i = 0; i < available;) {
            // The capacity is masked as a power of two, and a copy is split at the ring's end:
            // with capacity 8, start 6 and 4 frames, frames 6 and 7 are copied, then 0 and 1.
            const uint64_t at = (start + i) & (ring.capacity() - 1);
            const uint64_t n = std::min(available - i, ring.capacity() - at);
            std::memcpy(out + (done + i) * (frame_bytes / sizeof(float)), ring.frame(start + i), n * frame_bytes);
            i += n;
        }
        // The ring moves on only after the copy; the decoder is then woken, as space has freed.
        ring.advance(available);
        done += available;
        stream->decoding->wake_decoder();
    }
    *read = unsigned(done * frame_bytes);
    // Nothing read means end of file while the run is still the stream's, and a stale handle once
    // it was replaced or released.
    if (done == 0 && wanted > 0)
        return stream && stream->decoding == run ? FMOD_ERR_FILE_EOF : FMOD_ERR_INVALID_HANDLE;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetUnderruns(FMOD_SYSTEM* handle, unsigned int* underruns)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (!underruns)
        return FMOD_ERR_INVALID_PARAM;
    *underruns = unsigned(std::min<uint64_t>(system->underruns.load(), 0xffffffffu));
    return FMOD_OK;
}
