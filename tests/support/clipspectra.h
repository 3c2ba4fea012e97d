#ifndef VELORA_TESTS_CLIPSPECTRA_H
#define VELORA_TESTS_CLIPSPECTRA_H

#include <vector>

// The spectra a frame reads, taken from a clip in memory at any rate (the
// engine's offline streams are always at its own): amplitude spectra with a
// Blackman-Harris window centred on each frame's time, on the engine's scale
// (a sine of amplitude a reads a in its bin).
namespace clipspectra {

struct Frame {
    double time_ms;
    std::vector<float> values;       // 4096 values
    std::vector<float> onset_values; // 1024 values
};

std::vector<Frame> frames(const std::vector<float>& samples, int rate, int fps);

}

#endif
