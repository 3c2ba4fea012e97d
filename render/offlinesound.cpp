/*
 * Opens the song as a stream on an engine instance with no output device, each step running only
 * after the one before succeeded.
 */
#include "render/offlinesound.h"

OfflineSound::~OfflineSound()
{
    if (system)
        FMOD_System_Release(system);
}

FMOD_RESULT OfflineSound::open(const QByteArray& path)
{
    FMOD_RESULT r = FMOD_System_Create(&system);
    if (r == FMOD_OK)
        r = FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr);
    if (r == FMOD_OK)
        r = FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr);
    if (r == FMOD_OK)
        r = FMOD_System_CreateStream(system, path.constData(), FMOD_SOFTWARE, nullptr, &sound);
    return r;
}
