// Minimal engine system: opens the SDL output. Streams come later.
#include "sound/engine.h"

#include <SDL.h>

#include <mutex>
#include <new>
#include <set>

// Handle state: device is 0 until Init opens one; spec holds what SDL granted, which may differ
// from the request in rate and channel count.
struct FMOD_SYSTEM {
    SDL_AudioDeviceID device = 0;
    SDL_AudioSpec spec{};
    int maxchannels = 0;
};

namespace {
// Every handle Create made that Release has not yet erased; known() checks pointers against it
// under the mutex.
std::mutex systems_mutex;
std::set<FMOD_SYSTEM*> systems;

bool known(FMOD_SYSTEM* s)
{
    std::lock_guard<std::mutex> lock(systems_mutex);
    return s && systems.count(s);
}

// SDL's callback: each buffer it asks for is filled with zeros, so the device plays silence.
void silence(void*, Uint8* stream, int len)
{
    SDL_memset(stream, 0, len);
}
}

FMOD_RESULT FMOD_System_Create(FMOD_SYSTEM** system)
{
    if (!system)
        return FMOD_ERR_INVALID_PARAM;
    *system = nullptr;
    // nothrow turns an allocation failure into FMOD_ERR_MEMORY instead of an exception.
    auto* s = new (std::nothrow) FMOD_SYSTEM;
    if (!s)
        return FMOD_ERR_MEMORY;
    std::lock_guard<std::mutex> lock(systems_mutex);
    systems.insert(s);
    *system = s;
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Init(FMOD_SYSTEM* system, int maxchannels, FMOD_INITFLAGS, void* extradriverdata)
{
    if (!known(system))
        return FMOD_ERR_INVALID_HANDLE;
    // maxchannels must lie in 1..4093 and no driver data is taken; the 32 that init_sound_engine
    // passes is accepted.
    if (maxchannels < 1 || maxchannels > 4093 || extradriverdata)
        return FMOD_ERR_INVALID_PARAM;
    // A handle whose device is open was already initialized.
    if (system->device)
        return FMOD_ERR_INITIALIZED;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return FMOD_ERR_OUTPUT_INIT;
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = silence;
    want.userdata = system;
    // Rate and channel count may change, so spec may hold e.g. 44100 Hz; the float format may not,
    // so SDL converts to it.
    system->device = SDL_OpenAudioDevice(nullptr, 0, &want, &system->spec,
                                         SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
    if (!system->device) {
        // Balances the InitSubSystem above, leaving the handle uninitialized so a later Init may
        // try again.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return FMOD_ERR_OUTPUT_INIT;
    }
    system->maxchannels = maxchannels;
    SDL_PauseAudioDevice(system->device, 0);
    return FMOD_OK;
}

FMOD_RESULT FMOD_System_Release(FMOD_SYSTEM* system)
{
    {
        std::lock_guard<std::mutex> lock(systems_mutex);
        // erase returns 0 for a pointer never created or already released, so a second Release is
        // refused instead of deleting twice.
        if (!system || !systems.erase(system))
            return FMOD_ERR_INVALID_HANDLE;
    }
    if (system->device) {
        SDL_CloseAudioDevice(system->device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    delete system;
    return FMOD_OK;
}

// *sound is cleared before FMOD_ERR_UNSUPPORTED is returned, so a caller's handle is null on
// failure.
FMOD_RESULT FMOD_System_CreateStream(FMOD_SYSTEM*, const char*, FMOD_MODE, FMOD_CREATESOUNDEXINFO*, FMOD_SOUND** sound)
{
    if (sound)
        *sound = nullptr;
    return FMOD_ERR_UNSUPPORTED;
}

FMOD_RESULT FMOD_System_PlaySound(FMOD_SYSTEM*, FMOD_CHANNELINDEX, FMOD_SOUND*, FMOD_BOOL, FMOD_CHANNEL** channel)
{
    if (channel)
        *channel = nullptr;
    return FMOD_ERR_INVALID_HANDLE;
}

FMOD_RESULT FMOD_System_GetStreamCount(FMOD_SYSTEM* system, int* count)
{
    if (!known(system) || !count)
        return FMOD_ERR_INVALID_HANDLE;
    *count = 0;
    return FMOD_OK;
}

// No sound or channel handle is made anywhere here, so each of these calls refuses its handle.
FMOD_RESULT FMOD_Sound_Release(FMOD_SOUND*) { return FMOD_ERR_INVALID_HANDLE; }
FMOD_RESULT FMOD_Channel_IsPlaying(FMOD_CHANNEL*, FMOD_BOOL*) { return FMOD_ERR_INVALID_HANDLE; }
FMOD_RESULT FMOD_Channel_GetPaused(FMOD_CHANNEL*, FMOD_BOOL*) { return FMOD_ERR_INVALID_HANDLE; }
FMOD_RESULT FMOD_Channel_SetPaused(FMOD_CHANNEL*, FMOD_BOOL) { return FMOD_ERR_INVALID_HANDLE; }
FMOD_RESULT FMOD_Channel_Stop(FMOD_CHANNEL*) { return FMOD_ERR_INVALID_HANDLE; }
FMOD_RESULT FMOD_Channel_GetSpectrum(FMOD_CHANNEL*, float*, int, int, FMOD_DSP_FFT_WINDOW) { return FMOD_ERR_INVALID_HANDLE; }
