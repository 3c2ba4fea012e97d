#ifndef VELORA_SOUND_INTERNAL_H
#define VELORA_SOUND_INTERNAL_H

// The engine's own objects behind the handle tokens, and the registry that
// maps tokens to them. Everything here is touched by the controlling thread
// under the registry lock, except what is marked as shared with the audio
// callback or a decoder thread.

#include "sound/engine/clock.h"
#include "sound/engine/engine.h"
#include "sound/engine/decoding.h"
#include "sound/engine/detached.h"
#include "sound/engine/handles.h"
#include "sound/engine/keeper.h"
#include "sound/engine/ringbuffer.h"

#include <SDL.h>

#include <sys/types.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace velora::sound {

struct Channel;

// Pause and resume fade over this many frames (~2.7 ms at 48 kHz).
constexpr int ramp_frames = 128;
// A volume change from silence to full scale takes this many frames (~10.7 ms
// at 48 kHz); smaller changes take their share of it, so the gain never moves
// by more than 1/volume_ramp_frames from one frame to the next.
constexpr int volume_ramp_frames = 512;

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
    uint64_t serial = 0;        // 0 while free
    Stream* stream = nullptr;   // what it plays, or null while it captures
    Capture* capture = nullptr; // what it captures, or null while it plays
    bool paused = false;
    float volume = 1.0f;

    // Shared with the callback: the run it mixes, whether to fade out, and
    // the volume to ramp towards.
    std::atomic<Decoding*> voice{nullptr};
    std::atomic<bool> pause_request{false};
    std::atomic<float> volume_target{1.0f};
    PlayClock clock;

    // A join to a queued stream without a gap (join.cpp). Controlling thread:
    Stream* next = nullptr;               // queued to follow `stream`
    std::shared_ptr<Decoding> previous;   // the run joined from, whose end the spectrum still reads
    uint64_t previous_end = 0;            // one past its last frame
    FMOD_SOUND* previous_sound = nullptr; // its stream, heard until the join sounds
    // Shared with the callback, which moves `voice` on to `next_voice` on
    // the frame after the last of the run it mixes, notes when that frame
    // is mixed to sound (join_ticks, before the latency) and leaves the
    // clock of the run joined from in previous_clock.
    std::atomic<Decoding*> next_voice{nullptr};
    std::atomic<uint64_t> join_ticks{0};
    PlayClock previous_clock;

    // Callback only (set by the controlling thread under the device lock).
    float gain = 0.0f;  // pause fade
    float level = 1.0f; // volume as applied, ramping towards volume_target
    bool primed = false;
};

struct System {
    uint64_t serial = 0;
    uint32_t index = 0;
    bool no_output = false; // initialised with FMOD_INIT_NO_OUTPUT: no device, output format fixed
    // Init opened the output device, and `output` is its format for good. The
    // device itself (`device`, 0 while closed) is closed by the keeper while
    // no channel is audible and opened again when one is (keeper.cpp).
    bool output_ready = false;
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec output{};
    std::shared_ptr<OutputKeeper> keeper; // holds SDL's audio subsystem for the system

    bool output_opening = false; // the keeper waits for the device to open, unlocked
    bool output_failed = false;  // the keeper's last open failed; it tries again at retry_at
    std::chrono::steady_clock::time_point keep_open_until{};
    std::chrono::steady_clock::time_point retry_at{};
    int channel_count = 0;
    std::unique_ptr<Channel[]> channels;
    int stream_count = 0;
    std::unique_ptr<Capture> capture;       // the one capture, on channels[i].capture
    bool capture_opening = false;           // a RecordStart waits for its device, unlocked
    std::vector<std::string> capture_names; // the capture devices as last listed
    // The clock the channels' positions are read by: SDL's performance
    // counter, or on a manual clock a count of frames that only
    // FMOD_System_Mix moves on (the device is paused meanwhile).
    std::atomic<bool> manual_clock{false};
    std::atomic<uint64_t> manual_ticks{0};
    double ticks_per_second = 1.0;
    double latency = 0.0; // seconds from a callback to its first frame being heard
    std::string driver;   // SDL's audio driver of the output, named at Init

    // Callback load, for the benchmarks: written by the callback only.
    std::atomic<uint64_t> callback_ticks{0};
    std::atomic<uint64_t> callback_frames{0};
    // Times the callback found a playing channel's ring short of a buffer
    // while its decoder had not finished; written by the callback only.
    std::atomic<uint64_t> underruns{0};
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
    // Signalled when a capture device's open is done (System::capture_opening).
    std::condition_variable capture_opened;
    std::vector<SystemSlot> systems;
    std::vector<SoundSlot> sounds;
};

// The one registry of the process; lives until exit.
Registry& registry();

// Lookups; the caller holds the registry lock. Null for anything not live.
System* find_system(FMOD_SYSTEM* handle);
// A live system initialised with an output (its device open or closed while
// idle); otherwise null, and *failure says why (FMOD_ERR_INVALID_HANDLE or
// FMOD_ERR_UNINITIALIZED).
System* find_system_with_output(FMOD_SYSTEM* handle, FMOD_RESULT* failure);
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

// True until the channel's last frame has been heard, paused or not; for a
// capture, while its device delivers (registry lock held).
bool sounding(const System& system, const Channel& channel);

// Keeps the callback out while held (registry lock held). While the device
// is closed there is no callback to keep out.
class DeviceLock
{
public:
    explicit DeviceLock(const System& system) : device_(system.device)
    {
        if (device_)
            SDL_LockAudioDevice(device_);
    }
    ~DeviceLock()
    {
        if (device_)
            SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    SDL_AudioDeviceID device_;
};

// Takes a channel's voice away from the callback and stops its decoder; the
// channel is free afterwards and its handle stale. Registry lock held.
void stop_channel(System& system, Channel& channel);

// A channel nobody needs: a free one, else one whose stream has run out; -1
// when all are busy. Registry lock held.
int free_channel(System& system);

// Takes in a join the callback made: the channel's stream becomes the one
// queued, and the one before is kept as `previous` (join.cpp). Lookups do it
// for every channel of a system they find, so that every call sees the
// stream the channel plays. Registry lock held.
void settle_joins(System& system);
// Takes the queued stream, if any, off the channel and stops its decoder.
// Registry lock held.
void unqueue(System& system, Channel& channel);
// The seam across which `to`, queued after `from`, carries on from its run,
// attached to that run; null when the join needs none or it could not be
// made. Registry lock held.
std::shared_ptr<Seam> seam_between(const Stream& from, const Stream& to);
// True while the frame heard is still the previous stream's, after the
// callback moved on to the next one. Registry lock held.
bool hearing_previous(const System& system, const Channel& channel);
// A stream's handle. Registry lock held.
FMOD_SOUND* sound_handle(const Stream& stream);

// Copies text into out (size bytes, zero-terminated), cut where it must be at
// a UTF-8 character boundary. Any thread.
void copy_text(const std::string& text, char* out, int size);

// Lists the capture devices into system.capture_names, for the calls made
// while a device opens (record.cpp). Registry lock held; may wait on the
// sound server.
void list_capture_devices(System& system);

// Closes the channel's capture device and frees the capture (record.cpp).
// Registry lock held.
void stop_capture(System& system, Channel& channel);

// Whether the channel's capture device still delivers (record.cpp). Wait-free.
bool capture_running(const Capture& capture);

// The device callback (mixer.cpp).
void mix_callback(void* userdata, Uint8* bytes, int length);

}

#endif
