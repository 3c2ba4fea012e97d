#ifndef VELORA_VISUAL_MOTION_H
#define VELORA_VISUAL_MOTION_H

#include <vector>

#include "visual/kickonset.h"

struct LookOptions;

// What the rings show in a frame, from what was measured: each bin's value
// (as measured, or released: rising at once and falling exponentially with
// the release time) and the kick (the kick bin above its threshold, or a
// kick onset). No Qt; GUI thread, or a render's drawing thread.
class PictureMotion
{
public:
    // A frame's inputs: the rings' spectrum, the short spectrum for kick
    // onsets (onset_spectrum, filled by the caller when the look asks for
    // onsets), and the time of the music the spectrum shows. A time that
    // goes back starts over.
    void step(const LookOptions& look, const float* spectrum, int size, int kick_bin, double kick_treshold,
              double time_ms);

    // The values the dots read: the spectrum itself unless released.
    const float* values() const { return values_; }
    // Whether the kick swells the bass ring, and its value on the kick
    // bin's scale (the swell is kick_value x kick amplifier + 1).
    bool kick() const { return kick_; }
    double kick_value() const { return kick_value_; }

    // Short spectrum for the kick onsets (KickOnset::onset_values values).
    std::vector<float> onset_spectrum = std::vector<float>(KickOnset::onset_values, 0.0f);
    // The output rate the spectra were taken at: the onsets' bands are in Hz.
    int sample_rate = 48000;

    // Drops what earlier frames left: the next frame starts over.
    void reset();

    const KickOnset& onsets() const { return onset_; }

private:
    KickOnset onset_;
    std::vector<float> held_;
    double held_kick_ = 0.0;
    double held_time_ = -1.0;
    const float* values_ = nullptr;
    bool kick_ = false;
    double kick_value_ = 0.0;
};

#endif
