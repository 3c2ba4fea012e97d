// Play, take spectra of fuzzed sizes, windows and channel offsets, pause and
// stop. The first bytes choose the calls; the rest is the file.
#include "common.h"

#include <cmath>
#include <thread>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    FMOD_SYSTEM* system = fuzz::engine();
    const uint8_t* calls = data;
    const std::string path = fuzz::write_input(data + 7, size - 7);
    FMOD_SOUND* sound = nullptr;
    if (FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK) {
        FMOD_CHANNEL* channel = nullptr;
        if (FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, calls[0] & 1, &channel) != FMOD_OK)
            __builtin_trap();
        std::vector<float> spectrum(16384);
        for (int i = 1; i < 6; ++i) {
            // Sizes around the valid 64..8192 and offsets around the stream's
            // channels, so both answers are tried. Window types 6 and 7 are
            // unknown yet still values the enum can hold; a negative one
            // would be undefined in the caller before the engine saw it.
            const int numvalues = 1 << (calls[i] % 15);
            const int offset = int(calls[i] >> 4) % 10 - 1;
            const int window = int(calls[i + 1] % 8);
            const FMOD_RESULT r =
                FMOD_Channel_GetSpectrum(channel, spectrum.data(), numvalues, offset, FMOD_DSP_FFT_WINDOW(window));
            if (r == FMOD_OK)
                for (int k = 0; k < numvalues; ++k)
                    if (!(spectrum[size_t(k)] >= 0.0f) || !std::isfinite(spectrum[size_t(k)]))
                        __builtin_trap();
            if (r != FMOD_OK && r != FMOD_ERR_INVALID_PARAM)
                __builtin_trap();
            if (calls[i] & 0x80)
                FMOD_Channel_SetPaused(channel, calls[i] & 1);
            std::this_thread::sleep_for(std::chrono::microseconds(calls[i + 1] * 20));
        }
        if (FMOD_Channel_Stop(channel) != FMOD_OK || FMOD_Sound_Release(sound) != FMOD_OK)
            __builtin_trap();
    }
    unlink(path.c_str());
    return 0;
}
