// Open, decode and release any bytes: the engine answers with a result, ends,
// and leaves nothing behind, whatever the file claims.
#include "common.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FMOD_SYSTEM* system = fuzz::engine();
    const std::string path = fuzz::write_input(data, size);
    FMOD_SOUND* sound = nullptr;
    if (FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK) {
        // Up to about 2 s of output (a 1 Hz file makes 48000 frames a sample).
        std::vector<float> buffer(16384);
        unsigned read = 0;
        for (int i = 0; i < 12; ++i) {
            if (FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * sizeof(float)), &read) != FMOD_OK)
                break;
            for (unsigned k = 0; k < read / sizeof(float); ++k)
                if (!(buffer[k] >= -8.0f && buffer[k] <= 8.0f))
                    __builtin_trap(); // the decoder holds samples to +-8
        }
        if (FMOD_Sound_Release(sound) != FMOD_OK)
            __builtin_trap();
    }
    int count = -1;
    if (FMOD_System_GetStreamCount(system, &count) != FMOD_OK || count != 0)
        __builtin_trap();
    unlink(path.c_str());
    return 0;
}
