#ifndef VELORA_VISUAL_LEVEL_H
#define VELORA_VISUAL_LEVEL_H

#include <array>
#include <cstddef>

// The adaptive loudness: each ring's values are brought to the same size
// whatever the recording's level, by a gain from a slowly moving measure of
// the ring's own band. The measure m is the band's running peak: the largest
// value of the band's bins in the frame, held and falling by
// exp(-dt / release_ms) between frames. M, the loudest band's measure, says
// how loud the music is. The gain is
//   g = target x m^7 / (m^8 + (band_floor x M)^8) x M^8 / (M^8 + gate^8)
// which is target / m once the music is well above the gate and the band well
// above its floor (the running peak then reads target). Both gates fall
// steeply to 0: below the gate, silence and a faint noise floor leave every
// ring still; below the floor, a band with almost nothing in it beside the
// music's loudest stays still rather than showing its noise. The band's floor
// is relative, so a song drawn 20 dB quieter draws the same picture even
// where a band of it is as faint as hiss.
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
    // A sine at -60 dBFS reads 1e-3 in its bin. White noise at -60 dBFS RMS
    // peaks at about 1e-4 in a band, and the gate takes it down by 0.1^8:
    // still. The loudest band of rock songs 20 dB quieter reads ten times the
    // gate or more.
    static constexpr double gate = 1e-3;
    // A band 60 dB under the loudest is empty for the eye.
    static constexpr double band_floor = 1e-3;
    static constexpr double release_ms = 4000.0;

private:
    Bands bands_{};
    std::array<float, rings> last_peaks_{};
    std::array<double, rings> measures_{};
    std::array<double, rings> gains_{};
    double time_ = -1.0;
};

#endif
