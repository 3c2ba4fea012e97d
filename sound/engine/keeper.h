#ifndef VELORA_SOUND_KEEPER_H
#define VELORA_SOUND_KEEPER_H

// The output device's keeper: a thread per system that closes the device
// once no channel has been audible for a while, and opens it again when one
// is to be heard. All calls here: registry lock held, never wait.

#include "sound/engine/engine.h"

#include <SDL.h>

#include <condition_variable>

namespace velora::sound {

struct System;

struct OutputKeeper {
    FMOD_SYSTEM* system = nullptr;
    std::condition_variable wake; // with the registry lock
    bool quit = false;            // set by Release
    SDL_AudioDeviceID left = 0;   // the device Release paused, for the keeper to close
};

// Init, once the device is open: starts the system's keeper, which holds
// SDL's audio subsystem for it from then on. FMOD_ERR_MEMORY or
// FMOD_ERR_THREAD when it could not.
FMOD_RESULT start_keeper(System& system, FMOD_SYSTEM* handle);

// Release: pauses the device and hands it to the keeper, which closes it,
// and SDL's audio with it, on its own thread.
void release_keeper(System& system);

// For every call that may make a channel audible or start a fade: the device
// stays open a while longer, and the keeper opens it again if it was closed.
void want_output(System& system);

}

#endif
