/*
 * Computes the reference spectra a frame should read from a clip in memory: frames steps through
 * the clip at fps, and for each step spectrum windows the samples around its centre and takes a
 * 4096-value and a 1024-value amplitude spectrum with an FFTW real-to-complex transform.
 */
#include "support/clipspectra.h"

#include <fftw3.h>

#include <cmath>

namespace clipspectra {

namespace {

// numvalues amplitudes of the 2 x numvalues samples centred on `centre`;
// samples outside the clip are silence.
std::vector<float> spectrum(const std::vector<float>& samples, long centre, int numvalues)
{
    const int n = 2 * numvalues;
    std::vector<float> in(size_t(n), 0.0f);
    std::vector<fftwf_complex> out(size_t(numvalues + 1));
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double x = 2.0 * M_PI * i / n;
        // Four-term Blackman-Harris; dividing by the window's sum, times 2 for the energy in
        // negative frequencies, makes a sine of amplitude a read a.
        const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
        sum += w;
        const long at = centre - numvalues + i;
        if (at >= 0 && at < long(samples.size()))
            in[size_t(i)] = float(samples[size_t(at)] * w);
    }
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<float> values(static_cast<size_t>(numvalues), 0.0f);
    for (int k = 0; k < numvalues; ++k)
        values[size_t(k)] = float(std::hypot(out[size_t(k)][0], out[size_t(k)][1]) * 2.0 / sum);
    return values;
}

}

std::vector<Frame> frames(const std::vector<float>& samples, int rate, int fps)
{
    std::vector<Frame> out;
    // For example, 264600 samples at 44100 Hz and 60 fps give 360 frames, centred 735 samples
    // apart.
    const long count = long(samples.size()) * fps / rate;
    for (long k = 0; k < count; ++k) {
        const long centre = k * rate / fps;
        out.push_back({double(k) * 1000.0 / fps, spectrum(samples, centre, 4096), spectrum(samples, centre, 1024)});
    }
    return out;
}

}
