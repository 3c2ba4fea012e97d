#ifndef VELORA_SOUND_DETACHED_H
#define VELORA_SOUND_DETACHED_H

// Engine threads that nobody joins: decoders told to quit, and output keepers
// closing a released system's device. At exit the process waits for them at
// most `exit_wait_ms` in all.

#include <functional>

namespace velora::sound {

constexpr int exit_wait_ms = 1000;

// Runs `work` on a thread created detached. One made joinable and detached
// later, as std::thread does, stays in AddressSanitizer's books (clang 14)
// after its end as a thread nobody joined, under its kernel id; once the ids
// wrap, LeakSanitizer takes a live decoder that got the same id for the
// ended thread, scans no stack for it, and reports all it holds as leaked.
// False when no thread could be started. Any thread; never waits.
bool start_detached(std::function<void()> work);

// As start_detached, for a decoder: counted for the wait at exit.
bool run_detached(std::function<void()> work);

// From begin to end, a released system's output keeper closes its device
// (SDL's close sleeps 20 ms or more for the device to drain). Any thread.
void begin_device_close();
void end_device_close();

// Waits until no audio device is being closed, at most `exit_wait_ms`.
void wait_for_device_closes();

}

#endif
