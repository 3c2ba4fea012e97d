// The output device's keeper. SDL2 keeps a paused device's thread running: it
// wakes for every buffer to write silence, as it does when our callback
// writes silence. Measured over 8 s with a paused device, 512-frame buffers:
//   - PulseAudio 16.1 (a null sink): SDL's thread 1.1 % of a core at 300
//     wake-ups a second, and the server 4.1 % at 1070;
//   - SDL's thread holding off on the device lock (SDL_LockAudioDevice held
//     by a thread of ours): SDL's thread 0 %, but the server goes on at
//     0.5 % and 300 wake-ups a second for the stream nobody feeds, and keeps
//     its sink from suspending; SDL's PipeWire backend calls back on
//     PipeWire's own thread, which that lock would stall;
//   - closed: 0 % and no wake-up for both, and opening again took 2-7 ms up
//     to the first callback.
// So the keeper closes the device once no channel has been audible for
// `idle_close`. The controlling thread never waits for the open: it only
// wakes the keeper.
#include "sound/engine/keeper.h"

#include "sound/engine/detached.h"
#include "sound/engine/internal.h"
#include "sound/engine/sdlaudio.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <utility>

namespace velora::sound {

namespace {

// How long the device stays open once nothing is audible: pausing and
// resuming within it, or a song started soon after another, find the device
// open.
constexpr auto idle_close = std::chrono::seconds(2);
// How often the keeper looks while a channel plays: the device closes within
// this of `idle_close` after a song ends on its own.
constexpr auto playing_check = std::chrono::milliseconds(500);
// How often the keeper tries again when the device would not open.
constexpr auto reopen_retry = std::chrono::seconds(2);

// True while a channel is to be heard through the device: a stream playing,
// not paused, whose last frame has not been heard yet.
bool output_needed(const System& system)
{
    if (system.manual_clock.load(std::memory_order_acquire))
        return false;
    for (int c = 0; c < system.channel_count; ++c) {
        const Channel& channel = system.channels[c];
        if (channel.serial && channel.stream && !channel.paused && sounding(system, channel))
            return true;
    }
    return false;
}

// The keeper's thread. It looks at the system under the registry lock, and
// lets go of the lock while it sleeps and while SDL opens or closes the
// device. At its end, once Release has let the system go, it closes what is
// left and releases SDL's audio subsystem.
void keep_output(const std::shared_ptr<OutputKeeper>& keeper)
{
    using Clock = std::chrono::steady_clock;
    SDL_AudioDeviceID opened = 0;
    std::unique_lock<std::mutex> lock(registry().mutex);
    while (!keeper->quit) {
        System& system = *find_system(keeper->system);
        const auto now = Clock::now();
        const bool needed = output_needed(system);
        if (system.device) {
            if (needed)
                system.keep_open_until = std::max(system.keep_open_until, now + idle_close);
            // Copied: a Release while it waits frees the system.
            if (const auto until = system.keep_open_until; now < until) {
                keeper->wake.wait_until(lock, needed ? std::min(until, now + playing_check) : until);
                continue;
            }
            // Once paused, the device never calls back again, so the
            // channels need its lock no more.
            const SDL_AudioDeviceID device = system.device;
            SDL_PauseAudioDevice(device, 1);
            system.device = 0;
            lock.unlock();
            SDL_CloseAudioDevice(device);
            lock.lock();
            continue;
        }
        if (!needed) {
            keeper->wake.wait(lock);
            continue;
        }
        if (const auto until = system.retry_at; now < until) {
            keeper->wake.wait_until(lock, until);
            continue;
        }
        // The same format as before, converted by SDL if the device changed,
        // as the streams are decoded for it. It opens paused: the callback
        // runs only once the device is installed below.
        SDL_AudioSpec want = system.output;
        want.callback = mix_callback;
        want.userdata = &system;
        SDL_AudioSpec got{};
        system.output_opening = true;
        lock.unlock();
        opened = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
        lock.lock();
        if (keeper->quit)
            break;
        system.output_opening = false;
        if (!opened) {
            system.output_failed = true;
            system.retry_at = Clock::now() + reopen_retry;
            continue;
        }
        system.output_failed = false;
        system.device = std::exchange(opened, 0);
        system.keep_open_until = Clock::now() + idle_close;
        if (!system.manual_clock.load()) {
            use_device_clock(system);
            SDL_PauseAudioDevice(system.device, 0);
        }
    }
    const SDL_AudioDeviceID left = keeper->left;
    lock.unlock();
    if (left)
        SDL_CloseAudioDevice(left);
    if (opened)
        SDL_CloseAudioDevice(opened);
    give_back_sdl_audio();
    end_device_close();
}

}

FMOD_RESULT start_keeper(System& system, FMOD_SYSTEM* handle)
{
    std::shared_ptr<OutputKeeper> keeper;
    try {
        keeper = std::make_shared<OutputKeeper>();
    } catch (const std::bad_alloc&) {
        return FMOD_ERR_MEMORY;
    }
    keeper->system = handle;
    // It waits for the registry lock, held by the caller.
    if (!start_detached([keeper] { keep_output(keeper); }))
        return FMOD_ERR_THREAD;
    system.keeper = std::move(keeper);
    return FMOD_OK;
}

void release_keeper(System& system)
{
    if (!system.keeper)
        return;
    // Once paused, the device never calls back into this system again.
    // The keeper closes it, or the one it may be opening now, and SDL's
    // audio with it, on its own thread: SDL's close sleeps 20 ms or more.
    OutputKeeper& keeper = *system.keeper;
    if (system.device)
        SDL_PauseAudioDevice(system.device, 1);
    keeper.left = system.device;
    keeper.quit = true;
    begin_device_close();
    keeper.wake.notify_all();
}

void want_output(System& system)
{
    if (!system.keeper)
        return;
    system.keep_open_until = std::max(system.keep_open_until, std::chrono::steady_clock::now() + idle_close);
    if (!system.device) {
        // Asked for by a call, the device is tried again at once.
        system.retry_at = {};
        system.keeper->wake.notify_one();
    }
}

}
