// Capture: the devices SDL2 records from, and a capture that feeds a channel's
// ring for the spectrum. Nothing captured reaches the output mix.
#include "sound/engine/internal.h"

#include <new>
#include <string>
#include <vector>

using namespace velora::sound;

namespace {

// SDL delivers a capture buffer once it is full, so its length is the age of
// the newest frame the spectrum can see: 256 frames are 5.3 ms at 48 kHz.
constexpr Uint16 capture_buffer_frames = 256;
constexpr int capture_channels = 2;
// The spectrum's largest window (16384) and its copy slack (4096) stay behind
// the newest frame, with room for a capture buffer beyond them.
constexpr int capture_ring_frames = 32768;
constexpr int capture_history_frames = 24576;

// SDL's capture thread: appends the buffer to the ring and lets the history go
// no further back than the ring keeps. No lock, no allocation, no Qt.
void capture_callback(void* userdata, Uint8* bytes, int length)
{
    Capture& capture = *static_cast<Capture*>(userdata);
    // SDL goes on calling back with silence once it has lost the device;
    // that is no sound taken in.
    if (capture.channel->pause_request.load(std::memory_order_acquire)
        || SDL_GetAudioDeviceStatus(capture.device) == SDL_AUDIO_STOPPED)
        return;
    FrameRing& ring = capture.ring;
    const float* frames = reinterpret_cast<const float*>(bytes);
    uint64_t count = uint64_t(length) / (sizeof(float) * uint64_t(ring.channels()));
    while (count > 0) {
        const uint64_t n = std::min(count, ring.writable());
        ring.write(frames, n);
        ring.advance(n);
        frames += n * uint64_t(ring.channels());
        count -= n;
    }
}

// SDL's capture devices in our order: the default output's monitor first.
std::vector<std::string> capture_devices()
{
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 1);
        if (name)
            names.emplace_back(name);
    }
    char* output = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&output, &spec, 0) == 0 && output) {
        // PulseAudio (and PipeWire through it) names a sink's monitor after
        // the sink's description, which is SDL's name for the output.
        const std::string monitor = std::string("Monitor of ") + output;
        SDL_free(output);
        for (size_t i = 1; i < names.size(); ++i) {
            if (names[i] == monitor) {
                std::rotate(names.begin(), names.begin() + long(i), names.begin() + long(i) + 1);
                break;
            }
        }
    }
    return names;
}

// The list as the system answers it now. SDL holds its device list's lock
// for the whole of an open (measured: 1.7 s against a stopped PulseAudio
// server), so while a capture or the output opens the list read just before
// is answered.
const std::vector<std::string>& current_devices(System& system)
{
    if (!system.capture_opening && !system.output_opening)
        system.capture_names = capture_devices();
    return system.capture_names;
}

}

namespace velora::sound {

void list_capture_devices(System& system)
{
    try {
        system.capture_names = capture_devices();
    } catch (const std::bad_alloc&) {
        system.capture_names.clear();
    }
}

void stop_capture(System& system, Channel& channel)
{
    // Joins SDL's capture thread, so the callback is done with the ring.
    SDL_CloseAudioDevice(channel.capture->device);
    channel.capture = nullptr;
    system.capture.reset();
}

bool capture_running(const Capture& capture)
{
    // SDL marks a device it lost as stopped; paused counts as running.
    return SDL_GetAudioDeviceStatus(capture.device) != SDL_AUDIO_STOPPED;
}

}

FMOD_RESULT FMOD_System_GetRecordNumDrivers(FMOD_SYSTEM* handle, int* numdrivers)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (!numdrivers)
        return FMOD_ERR_INVALID_PARAM;
    try {
        *numdrivers = int(current_devices(*system).size());
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    }
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetRecordDriverInfo(FMOD_SYSTEM* handle, int id, char* name, int namelen)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (!name || namelen < 1)
        return FMOD_ERR_INVALID_PARAM;
    const std::vector<std::string>* devices = nullptr;
    try {
        devices = &current_devices(*system);
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    }
    if (devices->empty())
        return FMOD_ERR_RECORD_NODRIVERS;
    if (id < 0 || size_t(id) >= devices->size())
        return FMOD_ERR_INVALID_PARAM;
    copy_text((*devices)[size_t(id)], name, namelen);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_RecordStart(FMOD_SYSTEM* handle, int id, FMOD_CHANNEL** channel)
{
    if (channel)
        *channel = nullptr;
    std::unique_lock<std::mutex> lock(registry().mutex);
    FMOD_RESULT failure = FMOD_OK;
    System* system = find_system_with_output(handle, &failure);
    if (!system)
        return failure;
    if (!channel)
        return FMOD_ERR_INVALID_PARAM;
    if (system->capture || system->capture_opening)
        return FMOD_ERR_RECORD_BUSY;
    std::vector<std::string> devices;
    std::unique_ptr<Capture> capture;
    try {
        devices = current_devices(*system);
        capture = std::make_unique<Capture>();
        capture->ring.allocate(capture_channels, capture_ring_frames, capture_history_frames);
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    }
    if (devices.empty())
        return FMOD_ERR_RECORD_NODRIVERS;
    if (id < 0 || size_t(id) >= devices.size())
        return FMOD_ERR_INVALID_PARAM;

    // Captured at the output's rate and in stereo, SDL converting if the
    // device differs, so bins and speaker channels mean what they mean on a
    // playing stream.
    SDL_AudioSpec want{};
    want.freq = system->output.freq;
    want.format = AUDIO_F32SYS;
    want.channels = capture_channels;
    want.samples = capture_buffer_frames;
    want.callback = capture_callback;
    want.userdata = capture.get();

    // PulseAudio takes one round trip to the server or more to open a
    // stream, and as long as the server takes to answer; the other calls
    // (the frame's spectrum above all) go on meanwhile. The system stays
    // until the open is done: Release waits for it.
    system->capture_opening = true;
    lock.unlock();
    // The device opens paused; the callback sees nothing until it is set up.
    capture->device = SDL_OpenAudioDevice(devices[size_t(id)].c_str(), 1, &want, &capture->spec, 0);
    lock.lock();
    system->capture_opening = false;
    registry().capture_opened.notify_all();
    if (!capture->device)
        return FMOD_ERR_RECORD;

    const int index = free_channel(*system);
    if (index < 0) {
        SDL_CloseAudioDevice(capture->device);
        return FMOD_ERR_CHANNEL_ALLOC;
    }
    Channel& target = system->channels[index];
    if (target.serial)
        stop_channel(*system, target);
    capture->channel = &target;
    target.serial = next_serial();
    target.stream = nullptr;
    target.capture = capture.get();
    target.paused = false;
    target.pause_request.store(false, std::memory_order_release);
    system->capture = std::move(capture);
    SDL_PauseAudioDevice(system->capture->device, 0);
    *channel = channel_handle(*system, index);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_RecordStop(FMOD_SYSTEM* handle)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (system->capture)
        stop_channel(*system, *system->capture->channel);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_GetRecordFormat(FMOD_SYSTEM* handle, int* rate, int* channels, int* buffer_frames)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    System* system = find_system(handle);
    if (!system)
        return FMOD_ERR_INVALID_HANDLE;
    if (!system->capture)
        return FMOD_ERR_RECORD;
    if (rate)
        *rate = system->capture->spec.freq;
    if (channels)
        *channels = system->capture->spec.channels;
    if (buffer_frames)
        *buffer_frames = system->capture->spec.samples;
    return FMOD_OK;
}
