#ifndef VELORA_VISUAL_KICKONSET_H
#define VELORA_VISUAL_KICKONSET_H

#include <array>
#include <cstddef>
#include <vector>

// Finds kick drum onsets in a stream of spectra, one call a frame, and tells
// a kick from a bass note. Each frame brings the rings' spectrum (4096 values,
// bin k at k x 44100 / 8192 Hz at the usual rate: fine in pitch, but its 186 ms
// window sees an onset coming 50 ms early) and a short one of its own (1024
// values, a 46 ms window: it rises within a frame of the onset).
// An onset is spectral flux of the short spectrum over about 40 to 150 Hz above
// an adaptive threshold (twice the median flux of the last second), no sooner
// than the refractory time after the last one. It counts as a kick only when
// the rise of the fine spectrum spreads over the band, as a kick's falling
// pitch sweeps it, or comes with a broadband click (2 to 8 kHz): a bass note
// rises in the few bins around its pitch, and a drone does not rise at all.
// Times are in milliseconds, whatever the frame rate. No Qt, no allocation
// after the first frames.
class KickOnset
{
public:
    // The kick value of the frame at time_ms: 0 when no kick swells the ring,
    // else a value on the kick bin's scale (what the spectrum reads in one
    // bin), which the frame uses in place of the kick bin's value. An onset's
    // value is the largest rise of one bin of the band since the frame about
    // 30 ms before; it holds for the swell time falling linearly to 0:
    //   k(t) = k0 x (1 - (t - t0) / swell_ms) for t0 <= t < t0 + swell_ms.
    // A time that goes back (a new song, a seek back) starts over.
    double update(const float* spectrum, int size, const float* onset_spectrum, int onset_size, double time_ms);
    void reset();

    // Detection constants, in bins and milliseconds: the band in bins of the
    // 4096-value spectrum, then of the short one; the click band in the
    // 4096-value one's (a click can fall between two short windows at 30 fps).
    static constexpr int onset_values = 1024;
    static constexpr int first_bin = 7;         // 38 Hz at 44.1 kHz
    static constexpr int last_bin = 28;         // 151 Hz
    static constexpr int onset_first_bin = 2;   // 43 Hz
    static constexpr int onset_last_bin = 7;    // 151 Hz
    static constexpr int click_first_bin = 372; // 2 kHz
    static constexpr int click_last_bin = 1486; // 8 kHz
    // The 4096-value spectrum's rise is taken over this time, the short one's
    // from the frame before.
    static constexpr double lag_ms = 30.0;
    static constexpr double median_ms = 1000.0;
    static constexpr double refractory_ms = 100.0;
    static constexpr double swell_ms = 100.0;

    // What the last update saw, for tests and the benchmark.
    struct Frame {
        double flux = 0.0;      // rise of the short spectrum summed over the band
        double threshold = 0.0; // the adaptive threshold it was held against
        double spread = 0.0;    // share of the fine spectrum's rise away from its strongest bin
        double fine_flux = 0.0; // the fine spectrum's rise summed over the band
        double newness = 0.0;   // that rise's share of the band's level
        double click = 0.0;     // rise summed over the click band, over its median
        bool onset = false;
    };
    const Frame& last() const { return last_; }

private:
    static constexpr int band_bins = last_bin - first_bin + 1;
    static constexpr int onset_bins = onset_last_bin - onset_first_bin + 1;
    static constexpr int history = 16; // frames kept for the lag: 30 ms at up to 500 fps
    static constexpr int median_frames = 512;

    struct Past {
        double time = -1.0;
        std::array<float, band_bins> band{};
        std::array<float, onset_bins> onset_band{};
        float click = 0.0f; // the click band, summed
    };
    std::array<Past, history> past_{};
    int newest_ = -1;
    // (time, flux) and (time, click rise) of the last second, oldest first.
    std::vector<double> flux_times_, fluxes_, clicks_;
    std::vector<double> sorted_;
    double onset_time_ = -1e300;
    double onset_value_ = 0.0;
    Frame last_;

    double median_of(const std::vector<double>& values);
};

#endif
