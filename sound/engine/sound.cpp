// What a stream's probe learned about its file: length and tags.
#include "sound/engine/internal.h"

#include <cmath>
#include <cstring>
#include <strings.h>

using namespace velora::sound;

// Answers in milliseconds or in frames at the device rate, not the file's own rate: a 2.5 s
// duration at 48000 Hz gives 2.5 × 48000 = 120000 frames.
FMOD_RESULT FMOD_Sound_GetLength(FMOD_SOUND* sound, unsigned int* length, FMOD_TIMEUNIT lengthtype)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Stream* stream = find_stream(sound);
    if (!stream)
        return FMOD_ERR_INVALID_HANDLE;
    if (!length || (lengthtype != FMOD_TIMEUNIT_MS && lengthtype != FMOD_TIMEUNIT_PCM))
        return FMOD_ERR_INVALID_PARAM;
    const double scale = lengthtype == FMOD_TIMEUNIT_MS ? 1000.0 : double(stream->device_rate);
    // A header may claim any duration; the largest answer is the type's.
    *length = unsigned(std::min(std::round(stream->format.duration * scale), 4294967295.0));
    return FMOD_OK;
}

FMOD_RESULT FMOD_Sound_GetTag(FMOD_SOUND* sound, const char* name, char* value, int valuelen)
{
    std::lock_guard<std::mutex> lock(registry().mutex);
    Stream* stream = find_stream(sound);
    if (!stream)
        return FMOD_ERR_INVALID_HANDLE;
    if (!name || !value || valuelen < 1)
        return FMOD_ERR_INVALID_PARAM;
    // Tag names match without regard to case, and where keys repeat, the first in the tags' order
    // wins.
    for (const auto& [key, text] : stream->format.tags) {
        if (strcasecmp(key.c_str(), name) != 0)
            continue;
        copy_text(text, value, valuelen);
        return FMOD_OK;
    }
    // On a miss the buffer is left empty, so a caller reading it after FMOD_ERR_TAGNOTFOUND sees
    // no stale text; valuelen was checked to be at least 1, so this write fits.
    value[0] = '\0';
    return FMOD_ERR_TAGNOTFOUND;
}
