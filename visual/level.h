#ifndef VELORA_VISUAL_LEVEL_H
#define VELORA_VISUAL_LEVEL_H

#include <array>
#include <cstddef>

// The adaptive loudness: each ring's values are brought to the same size
// whatever the recording's level, by a gain from a slowly moving measure of
// the ring's own band. The measure m is the band's running peak: the largest
// value of the band's bins in the frame, held and falling by
// exp(-dt / release_ms) between frames. The gain is
//   g = target x m^7 / (m^8 + gate^8)
// which is target / m once the band is well above the gate (the running peak
// then reads target; at twice the gate, 0.4 % less), and falls steeply to 0
// below it, so that silence and a faint noise floor leave the ring still.
// A frame whose bands read exactly as the last one's (a paused song) holds
// the measure. A time that goes back starts over.
// No Qt, no allocation; GUI thread, or a render's drawing thread.
class AdaptiveLevel
{
public:
    static constexpr int rings = 3; // bass, guitar, high
    struct Band {
        long long first_bin = 0;
        long long bins = 0;
    };
    using Bands = std::array<Band, rings>;

    void step(const float* spectrum, int size, const Bands& bands, double time_ms);
    void reset();

    // The gain of ring r's values in the last frame.
    double gain(int r) const { return gains_[std::size_t(r)]; }
    // A bin's gain: its ring's, the first that holds it; the bass ring's for
    // a bin no ring shows (the kick bin may lie past the bass ring).
    double bin_gain(long long bin) const;

    // What each ring's running peak reads once adapted: what the loudest bin
    // of each ring's band reads on loud commercial masters, so that the
    // default look shows what it shows for them.
    static constexpr std::array<double, rings> targets = {0.15, 0.016, 0.03};
    // A sine at -70 dBFS reads 3e-4 in its bin. White noise at -60 dBFS RMS
    // peaks at about a third of that in a band, and the gate takes it down by
    // (1/3)^8: still. Quiet bands of real music at -20 dB read a little more.
    static constexpr double gate = 3e-4;
    static constexpr double release_ms = 4000.0;

private:
    Bands bands_{};
    std::array<float, rings> last_peaks_{};
    std::array<double, rings> measures_{};
    std::array<double, rings> gains_{};
    double time_ = -1.0;
};

#endif
