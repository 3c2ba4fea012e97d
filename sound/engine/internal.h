#ifndef VELORA_SOUND_INTERNAL_H
#define VELORA_SOUND_INTERNAL_H

// The engine's own objects behind the handle tokens, and the registry that
// maps tokens to them. Everything here is touched by the controlling thread
// under the registry lock, except what is marked as shared with the audio
// callback or a decoder thread.

#include "sound/engine/clock.h"
#include "sound/engine.h"
#include "sound/engine/handles.h"
#include "sound/engine/ringbuffer.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velora::sound {

// A stream carries at most 7.1 of its own; more is folded down while decoding.
constexpr int max_stream_channels = 8;
constexpr int max_device_channels = 8;
// Ring of decoded frames at the device rate: ~1.4 s at 48 kHz, of which
// `history_frames` behind the reader stay for the spectrum (its largest
// window, 16384, plus slack for the device buffer and a callback in between).
constexpr int ring_frames = 65536;
constexpr int history_frames = 24576;
// Pause and resume fade over this many frames (~2.7 ms at 48 kHz).
constexpr int ramp_frames = 128;
// A volume change from silence to full scale takes this many frames (~10.7 ms
// at 48 kHz); smaller changes take their share of it, so the gain never moves
// by more than 1/volume_ramp_frames from one frame to the next.
constexpr int volume_ramp_frames = 512;

struct System;
struct Channel;

// What the probe learned about a file.
struct StreamFormat {
    AVChannelLayout layout{};  // the stream's own channels as the ring holds them
    int source_rate = 0;
    double duration = 0.0;     // seconds; 0 when the container does not say
    // The container's and the audio stream's metadata, names in lower case.
    std::vector<std::pair<std::string, std::string>> tags;
};

struct Stream {
    ~Stream();

    // Controlling thread: (re)starts decoding at frame `from` (at the device
    // rate) into a ring that starts over empty there. False when no thread
    // could be started.
    bool start_decoding(uint64_t from = 0);
    // Controlling thread: asks the decoder to finish and joins it.
    void stop_decoding();

    // Decoder thread.
    void decode();
    void push(const float* frames, uint64_t count);

    uint64_t serial = 0;
    System* system = nullptr;
    std::string path;
    StreamFormat format;
    int channels = 0;
    int device_rate = 0;
    int channel_index = -1; // where it plays (controlling thread), -1 when it does not
    bool reading = false;   // decoding for FMOD_Sound_ReadData rather than a channel
    uint64_t start_frame = 0; // where the decoder starts (set before it runs)

    // Mix of the stream's channels into the device's: mix[out][in].
    float mix[max_device_channels][max_stream_channels]{};

    // Shared with the decoder thread and the callback.
    FrameRing ring;
    std::atomic<bool> quit{false};
    std::atomic<bool> ended{false}; // the decoder has written its last frame
    std::atomic<bool> waiting{false};
    SDL_sem* space = nullptr;       // posted by the callback when it frees ring space
    std::thread decoder;
};

// A capture in progress: SDL's capture callback appends what the device
// hears to `ring` and keeps only its history, which the spectrum reads.
struct Capture {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    Channel* channel = nullptr;
    FrameRing ring; // written by the capture callback only
};

struct Channel {
    // Controlling thread.
    uint64_t serial = 0; // 0 while free
    Stream* stream = nullptr;   // what it plays, or null while it captures
    Capture* capture = nullptr; // what it captures, or null while it plays
    bool paused = false;
    float volume = 1.0f;

    // Shared with the callback: the voice it mixes, whether to fade out, and
    // the volume to ramp towards.
    std::atomic<Stream*> voice{nullptr};
    std::atomic<bool> pause_request{false};
    std::atomic<float> volume_target{1.0f};
    PlayClock clock;

    // Callback only (set by the controlling thread under the device lock).
    float gain = 0.0f;  // pause fade
    float level = 1.0f; // volume as applied, ramping towards volume_target
    bool primed = false;
};

struct System {
    uint64_t serial = 0;
    uint32_t index = 0;
    SDL_AudioDeviceID device = 0;
    bool no_output = false; // initialised with FMOD_INIT_NO_OUTPUT: no device, output format fixed
    SDL_AudioSpec output{};
    bool audio_started = false;
    int channel_count = 0;
    std::unique_ptr<Channel[]> channels;
    int stream_count = 0;
    std::unique_ptr<Capture> capture; // the one capture, on channels[i].capture
    // The clock the channels' positions are read by: SDL's performance
    // counter, or on a manual clock a count of frames that only
    // FMOD_System_Mix moves on (the device is paused meanwhile).
    std::atomic<bool> manual_clock{false};
    std::atomic<uint64_t> manual_ticks{0};
    double ticks_per_second = 1.0;
    double latency = 0.0; // seconds from a callback to its first frame being heard

    // Callback load, for the benchmarks: written by the callback only.
    std::atomic<uint64_t> callback_ticks{0};
    std::atomic<uint64_t> callback_frames{0};
};

struct SystemSlot {
    uint64_t serial = 0;
    std::unique_ptr<System> system;
};

struct SoundSlot {
    uint64_t serial = 0;
    std::unique_ptr<Stream> stream;
};

struct Registry {
    std::mutex mutex;
    std::vector<SystemSlot> systems;
    std::vector<SoundSlot> sounds;
};

// The one registry of the process; lives until exit.
Registry& registry();

// Lookups; the caller holds the registry lock. Null for anything not live.
System* find_system(FMOD_SYSTEM* handle);
Stream* find_stream(FMOD_SOUND* handle);
Channel* find_channel(FMOD_CHANNEL* handle, System** system = nullptr);

FMOD_CHANNEL* channel_handle(const System& system, int index);

// The system's clock now, in ticks of ticks_per_second. Any thread.
uint64_t clock_now(const System& system);
// Puts the system on the device's clock; the device must be open. Registry
// lock held, the callback paused or not yet started.
void use_device_clock(System& system);

// The frame being heard on a channel now (registry lock held).
double heard_frame(const System& system, const Channel& channel);

// Takes a channel's voice away from the callback and stops its decoder; the
// channel is free afterwards and its handle stale. Registry lock held.
void stop_channel(System& system, Channel& channel);

// A channel nobody needs: a free one, else one whose stream has run out; -1
// when all are busy. Registry lock held.
int free_channel(System& system);

// Closes the channel's capture device and frees the capture (record.cpp).
// Registry lock held.
void stop_capture(System& system, Channel& channel);

// Whether the channel's capture device still delivers (record.cpp). Wait-free.
bool capture_running(const Capture& capture);

// The device callback (mixer.cpp).
void mix_callback(void* userdata, Uint8* bytes, int length);

// Probes a file; FMOD_OK and its format, or the reason it cannot play.
FMOD_RESULT probe_file(const char* path, StreamFormat& format);

// Fills stream.mix for the system's device layout.
void build_mix(Stream& stream, int device_channels);

}

#endif
