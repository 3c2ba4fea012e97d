#ifndef VELORA_SOUND_SDLAUDIO_H
#define VELORA_SOUND_SDLAUDIO_H

// SDL's audio subsystem, taken by Init on the calling thread and given back
// by a released system's keeper on its own. SDL 2.26 counts its users with
// no lock, and takes the last one off only once SDL_AudioQuit is done, which
// ends by zeroing the driver's entry points: an Init meanwhile takes the audio as running,
// opens its device with the driver being torn down, and that device's thread
// then calls a null entry point. PulseAudio's quit joins its hotplug thread,
// which runs at nice 19, so on busy cores it can outlast Init's wait for
// closing devices. Taken and given back under one lock, the two never meet.

namespace velora::sound {

// SDL_InitSubSystem(SDL_INIT_AUDIO) once no quit is under way; true when SDL
// took it. Any thread; waits for a quit under way (no device close, no
// server round trip).
bool take_sdl_audio();

// SDL_QuitSubSystem(SDL_INIT_AUDIO) once no init is under way. Any thread;
// the caller has closed its devices. Waits for an init under way.
void give_back_sdl_audio();

}

#endif
