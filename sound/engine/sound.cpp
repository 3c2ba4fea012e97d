// What a stream's probe learned about its file: length and tags.
#include "sound/engine/internal.h"

#include <cmath>
#include <cstring>
#include <strings.h>

using namespace velora::sound;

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
    for (const auto& [key, text] : stream->format.tags) {
        if (strcasecmp(key.c_str(), name) != 0)
            continue;
        // Cut at a character boundary, so what is copied stays valid UTF-8.
        size_t n = std::min(text.size(), size_t(valuelen - 1));
        if (n < text.size())
            while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
                --n;
        std::memcpy(value, text.data(), n);
        value[n] = '\0';
        return FMOD_OK;
    }
    value[0] = '\0';
    return FMOD_ERR_TAGNOTFOUND;
}
