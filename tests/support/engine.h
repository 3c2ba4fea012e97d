#ifndef VELORA_TESTS_ENGINE_H
#define VELORA_TESTS_ENGINE_H

#include "sound/engine/engine.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Helpers for tests that drive the sound engine directly.
namespace testengine {

// One initialised engine instance, released on destruction. On the manual
// clock the test moves time on with mix().
struct Engine {
    explicit Engine(FMOD_CLOCKSOURCE clock = FMOD_CLOCK_DEVICE);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    FMOD_SYSTEM* system = nullptr;
    FMOD_RESULT init = FMOD_OK;
    int rate = 0;
    int channels = 0;
    int buffer = 0;

    FMOD_SOUND* open(const QString& path, FMOD_RESULT* result = nullptr);

    // Manual clock: mixes `frames` frames in pieces of `piece`, appending the
    // output (interleaved, `channels` wide) to `out` when it is given.
    FMOD_RESULT mix(long frames, std::vector<float>* out = nullptr, int piece = 256);
    // Manual clock: mixes pieces while the channel plays; returns the frames
    // mixed until it stopped, or -1 when it still plays after `limit` frames
    // or a call fails.
    long mix_until_silent(FMOD_CHANNEL* channel, long limit, std::vector<float>* out = nullptr, int piece = 256);
};

// Waits while the channel plays; returns the seconds waited, or -1 when it
// still plays after `limit` seconds or a call fails.
double wait_until_silent(FMOD_CHANNEL* channel, double limit);

// Sets an environment variable for the lifetime of the object.
struct ScopedEnv {
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
    const char* name;
    QByteArray saved;
    bool had;
};

}

#endif
