// Calls declared for seeking, volume, length and tags, not built yet.
#include "sound/engine.h"

FMOD_RESULT FMOD_Sound_GetLength(FMOD_SOUND*, unsigned int*, FMOD_TIMEUNIT) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND*, const char*, char*, int) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT FMOD_Channel_SetPosition(FMOD_CHANNEL*, unsigned int, FMOD_TIMEUNIT) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT FMOD_Channel_SetVolume(FMOD_CHANNEL*, float) { return FMOD_ERR_UNSUPPORTED; }
FMOD_RESULT FMOD_Channel_GetVolume(FMOD_CHANNEL*, float*) { return FMOD_ERR_UNSUPPORTED; }
