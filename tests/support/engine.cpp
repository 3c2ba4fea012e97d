/*
 * Wraps one sound engine instance for tests: the constructor creates and initialises it, records
 * its output format and may switch it to another clock source, after which mix and
 * mix_until_silent advance time by mixing pieces. wait_until_silent polls the same way on the real
 * clock, and ScopedEnv sets a variable and restores it.
 */
#include "support/engine.h"

#include <QElapsedTimer>
#include <QThread>

namespace testengine {

Engine::Engine(FMOD_CLOCKSOURCE clock)
{
    FMOD_System_Create(&system);
    // Failure is kept in init rather than thrown; rate, channels and buffer stay 0 when init
    // fails.
    init = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    if (init == FMOD_OK)
        FMOD_System_GetOutputFormat(system, &rate, &channels, &buffer);
    // The clock is switched only after a good init, and its failure also lands in init.
    if (init == FMOD_OK && clock != FMOD_CLOCK_DEVICE)
        init = FMOD_System_SetClockSource(system, clock);
}

FMOD_RESULT Engine::mix(long frames, std::vector<float>* out, int piece)
{
    // One buffer of piece frames, reused: 600 frames with piece 256 mix as 256, 256 and 88.
    std::vector<float> buffer(size_t(piece) * size_t(channels));
    while (frames > 0) {
        const int n = int(std::min<long>(frames, piece));
        const FMOD_RESULT r = FMOD_System_Mix(system, buffer.data(), n);
        if (r != FMOD_OK)
            return r;
        if (out)
            out->insert(out->end(), buffer.begin(), buffer.begin() + long(n) * channels);
        frames -= n;
    }
    return FMOD_OK;
}

long Engine::mix_until_silent(FMOD_CHANNEL* channel, long limit, std::vector<float>* out, int piece)
{
    // Playing is checked before each piece, so the result is a multiple of piece, and a limit of 0
    // fails unless the channel has already stopped.
    for (long mixed = 0;; mixed += piece) {
        FMOD_BOOL playing = 0;
        if (FMOD_Channel_IsPlaying(channel, &playing) != FMOD_OK)
            return -1;
        if (!playing)
            return mixed;
        if (mixed >= limit || mix(piece, out, piece) != FMOD_OK)
            return -1;
    }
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

// had tells an unset variable from one set to empty, so the destructor can unset it again.
ScopedEnv::ScopedEnv(const char* n, const QByteArray& value)
    : name(n), saved(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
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
