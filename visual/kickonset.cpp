#include "visual/kickonset.h"

#include <algorithm>
#include <cmath>

namespace {

// The threshold is the last second's median flux times this, and never
// below the floor: in near silence the median is near 0 and any rustle
// would pass.
constexpr double median_factor = 2.0;
constexpr double flux_floor = 0.25;
// A bass note's rise lies in the 9 bins of its window's main lobe (±4 bins,
// ±22 Hz); a kick's falling pitch spreads it further. Only a rise that is
// most of the band's level says so: where a note follows a note, or a kick
// fades over a note, the little that rises may lie anywhere.
constexpr int lobe_bins = 4;
constexpr double kick_spread = 0.25;
constexpr double kick_newness = 0.5;
// A click: the 2 to 8 kHz band's level is this many times its median of the
// last second, and above the floor. Its level, not its rise: the 4096-value
// window sees a click for 100 ms, so two frames 33 ms apart may both see it.
constexpr double click_factor = 3.0;
constexpr double click_floor = 0.05;

float value_at(const float* spectrum, int size, int bin)
{
    return bin < size ? std::max(0.0f, spectrum[bin]) : 0.0f;
}

}

void KickOnset::reset()
{
    past_ = {};
    newest_ = -1;
    flux_times_.clear();
    fluxes_.clear();
    clicks_.clear();
    onset_time_ = -1e300;
    onset_value_ = 0.0;
    last_ = Frame();
}

double KickOnset::median_of(const std::vector<double>& values)
{
    if (values.empty())
        return 0.0;
    sorted_.assign(values.begin(), values.end());
    const auto middle = sorted_.begin() + std::ptrdiff_t(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    return *middle;
}

double KickOnset::update(const float* spectrum, int size, const float* onset_spectrum, int onset_size, double time_ms)
{
    if (newest_ >= 0 && time_ms < past_[size_t(newest_)].time)
        reset();
    if (flux_times_.capacity() < size_t(median_frames)) {
        flux_times_.reserve(median_frames);
        fluxes_.reserve(median_frames);
        clicks_.reserve(median_frames);
        sorted_.reserve(median_frames);
    }

    Past now;
    now.time = time_ms;
    for (int b = 0; b < band_bins; ++b)
        now.band[size_t(b)] = value_at(spectrum, size, first_bin + b);
    for (int b = 0; b < onset_bins; ++b)
        now.onset_band[size_t(b)] = value_at(onset_spectrum, onset_size, onset_first_bin + b);
    double click_sum = 0.0;
    for (int b = click_first_bin; b <= click_last_bin; ++b)
        click_sum += value_at(spectrum, size, b);
    now.click = float(click_sum);

    const Past* previous = newest_ >= 0 ? &past_[size_t(newest_)] : nullptr;
    // The newest frame at least the lag before this one: the fine spectrum's
    // rise over a fixed time, whatever the frame rate.
    const Past* lagged = nullptr;
    for (int i = 0; i < history && newest_ >= 0; ++i) {
        const Past& p = past_[size_t((newest_ - i + history) % history)];
        if (p.time < 0.0)
            break;
        lagged = &p;
        if (time_ms - p.time >= lag_ms)
            break;
    }

    Frame frame;
    double strongest = 0.0;
    if (previous) {
        for (int b = 0; b < onset_bins; ++b)
            frame.flux += std::max(0.0, double(now.onset_band[size_t(b)]) - double(previous->onset_band[size_t(b)]));

        std::array<double, band_bins> rise{};
        int peak = 0;
        double fine_flux = 0.0;
        for (int b = 0; b < band_bins; ++b) {
            rise[size_t(b)] = std::max(0.0, double(now.band[size_t(b)]) - double(lagged->band[size_t(b)]));
            fine_flux += rise[size_t(b)];
            if (rise[size_t(b)] > rise[size_t(peak)])
                peak = b;
        }
        strongest = rise[size_t(peak)];
        double lobe = 0.0;
        for (int b = std::max(0, peak - lobe_bins); b <= std::min(band_bins - 1, peak + lobe_bins); ++b)
            lobe += rise[size_t(b)];
        frame.fine_flux = fine_flux;
        double level = 0.0;
        for (float v : now.band)
            level += v;
        frame.newness = level > 0.0 ? fine_flux / level : 0.0;
        frame.spread = fine_flux > 0.0 ? 1.0 - lobe / fine_flux : 0.0;

        // The last second's flux, this frame's not yet among it.
        while (!flux_times_.empty() && time_ms - flux_times_.front() > median_ms) {
            flux_times_.erase(flux_times_.begin());
            fluxes_.erase(fluxes_.begin());
            clicks_.erase(clicks_.begin());
        }
        frame.threshold = std::max(flux_floor, median_factor * median_of(fluxes_));
        frame.click = now.click / std::max(click_floor, click_factor * median_of(clicks_));
        if (flux_times_.size() >= size_t(median_frames)) {
            flux_times_.erase(flux_times_.begin());
            fluxes_.erase(fluxes_.begin());
            clicks_.erase(clicks_.begin());
        }
        flux_times_.push_back(time_ms);
        fluxes_.push_back(frame.flux);
        clicks_.push_back(now.click);

        frame.onset = frame.flux > frame.threshold && time_ms - onset_time_ >= refractory_ms
                      && ((frame.spread >= kick_spread && frame.newness >= kick_newness) || frame.click >= 1.0);
    }
    newest_ = (newest_ + 1) % history;
    past_[size_t(newest_)] = now;

    if (frame.onset) {
        onset_time_ = time_ms;
        onset_value_ = strongest;
    }
    last_ = frame;
    const double since = time_ms - onset_time_;
    if (since < 0.0 || since >= swell_ms)
        return 0.0;
    return onset_value_ * (1.0 - since / swell_ms);
}
