/*
 * Each step reads every ring's band peak, moves that ring's running-peak measure, and computes the
 * gains; bin_gain then maps a bin to its ring's gain through the bands kept by the last step that
 * changed them. After reset the next step starts fresh, taking the peaks as they are.
 */
#include "visual/level.h"

#include <algorithm>
#include <cmath>

namespace {

// Three squarings: x2, x4, then x4 x4; 0.5 gives 0.00390625.
double eighth_power(double x)
{
    const double x2 = x * x, x4 = x2 * x2;
    return x4 * x4;
}

// The band's largest value; bins outside the spectrum are silence.
float band_peak(const float* spectrum, int size, const AdaptiveLevel::Band& band)
{
    // Clamped to the spectrum: first_bin -2, bins 5, size 10 scans bins 0 to 2; a negative bins
    // scans nothing.
    const long long first = std::max(0LL, band.first_bin);
    const long long end = std::min<long long>(size, band.first_bin + std::max(0LL, band.bins));
    float peak = 0.0f;
    for (long long i = first; i < end; ++i)
        peak = std::max(peak, spectrum[i]);
    return peak;
}

}

void AdaptiveLevel::reset()
{
    last_peaks_ = {};
    measures_ = {};
    gains_ = {};
    time_ = -1.0;
}

void AdaptiveLevel::step(const float* spectrum, int size, const Bands& bands, double time_ms)
{
    std::array<float, rings> peaks{};
    for (int r = 0; r < rings; ++r)
        peaks[size_t(r)] = band_peak(spectrum, size, bands[size_t(r)]);
    // Fresh when nothing was seen yet or time went back: fall is then 0, so each measure becomes
    // this frame's peak.
    const bool fresh = time_ < 0.0 || time_ms < time_;
    // Unchanged peaks only move the time, so the measures neither fall nor rise, and bands_ keeps
    // its older value.
    if (!fresh && peaks == last_peaks_) {
        time_ = time_ms;
        return;
    }
    // A gap of release_ms (4000 ms) multiplies the measure by e^-1, about 0.37.
    const double fall = fresh ? 0.0 : std::exp(-(time_ms - time_) / release_ms);
    double loudest = 0.0;
    for (int r = 0; r < rings; ++r) {
        double& m = measures_[size_t(r)];
        // A NaN peak leaves the measure as it was.
        m = std::max(double(peaks[size_t(r)]), m * fall);
        loudest = std::max(loudest, m);
    }
    const double loudest8 = eighth_power(loudest);
    const double music = loudest8 / (loudest8 + eighth_power(gate));
    const double floor8 = eighth_power(band_floor * loudest);
    for (int r = 0; r < rings; ++r) {
        const double m = measures_[size_t(r)], m8 = eighth_power(m);
        // With target 0.15, m 0.15 and loudest 0.15, both gates are near 1 and the gain is about
        // 1; a band at 0 gives 0/0, which the next line turns into 0.
        const double gain = targets[size_t(r)] * m8 / (m * (m8 + floor8)) * music;
        gains_[size_t(r)] = std::isfinite(gain) ? gain : 0.0;
    }
    bands_ = bands;
    last_peaks_ = peaks;
    time_ = time_ms;
}

double AdaptiveLevel::bin_gain(long long bin) const
{
    for (int r = 0; r < rings; ++r) {
        const Band& band = bands_[size_t(r)];
        if (bin >= band.first_bin && bin < band.first_bin + band.bins)
            return gains_[size_t(r)];
    }
    // Ring 0's gain is used for any bin outside every band.
    return gains_[0];
}
