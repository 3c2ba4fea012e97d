#ifndef VELORA_TESTS_ENGINE_H
#define VELORA_TESTS_ENGINE_H

#include "sound/engine.h"

#include <QByteArray>
#include <QString>

// Helpers for tests that drive the sound engine directly.
namespace testengine {

// One initialised engine instance, released on destruction.
struct Engine {
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    FMOD_SYSTEM* system = nullptr;
    FMOD_RESULT init = FMOD_OK;
    int rate = 0;
    int channels = 0;
    int buffer = 0;

    FMOD_SOUND* open(const QString& path, FMOD_RESULT* result = nullptr);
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
