#include "support/engine.h"

#include <QElapsedTimer>
#include <QThread>

namespace testengine {

Engine::Engine()
{
    FMOD_System_Create(&system);
    init = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    if (init == FMOD_OK)
        FMOD_System_GetOutputFormat(system, &rate, &channels, &buffer);
}

Engine::~Engine()
{
    FMOD_System_Release(system);
}

FMOD_SOUND* Engine::open(const QString& path, FMOD_RESULT* result)
{
    FMOD_SOUND* sound = nullptr;
    const FMOD_RESULT r = FMOD_System_CreateStream(system, path.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &sound);
    if (result)
        *result = r;
    return sound;
}

double wait_until_silent(FMOD_CHANNEL* channel, double limit)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        FMOD_BOOL playing = 0;
        if (FMOD_Channel_IsPlaying(channel, &playing) != FMOD_OK)
            return -1.0;
        const double waited = double(clock.nsecsElapsed()) / 1e9;
        if (!playing)
            return waited;
        if (waited > limit)
            return -1.0;
        QThread::msleep(5);
    }
}

ScopedEnv::ScopedEnv(const char* n, const QByteArray& value) : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
{
    qputenv(name, value);
}

ScopedEnv::~ScopedEnv()
{
    if (had)
        qputenv(name, saved);
    else
        qunsetenv(name);
}

}
