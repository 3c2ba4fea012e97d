#ifndef VELORA_FUZZ_COMMON_H
#define VELORA_FUZZ_COMMON_H

// Shared by the fuzz harnesses: one engine for the whole run (SDL's dummy
// driver) and a file that holds the current input.

#include "sound/engine/engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace fuzz {

inline FMOD_SYSTEM* engine()
{
    static FMOD_SYSTEM* system = [] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        FMOD_SYSTEM* s = nullptr;
        if (FMOD_System_Create(&s) != FMOD_OK || FMOD_System_Init(s, 4, FMOD_INIT_NORMAL, nullptr) != FMOD_OK) {
            std::fprintf(stderr, "the engine did not start\n");
            std::abort();
        }
        return s;
    }();
    return system;
}

// Writes the input to a file of this process; the name carries an extension
// picked by the input's first byte, as the container guess uses it.
inline std::string write_input(const uint8_t* data, size_t size)
{
    static const char* const extensions[] = {".wav", ".mp3", ".flac", ".ogg", ".opus", ".m4a", ".aac", ".bin"};
    const std::string dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    const std::string path = dir + "/velora-fuzz-" + std::to_string(getpid()) + extensions[size > 0 ? data[0] % 8 : 7];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size > 1)
        std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    return path;
}

}

#endif
