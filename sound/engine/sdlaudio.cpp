// SDL's audio subsystem taken and given back under one lock.
#include "sound/engine/sdlaudio.h"

#include <SDL.h>

#include <mutex>

namespace velora::sound {

namespace {

// Never destroyed: a keeper may give the audio back after static
// destruction has begun.
std::mutex& sdl_audio_mutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

}

bool take_sdl_audio()
{
    std::lock_guard<std::mutex> lock(sdl_audio_mutex());
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void give_back_sdl_audio()
{
    std::lock_guard<std::mutex> lock(sdl_audio_mutex());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}
