#include "visual/kickonset.h"

#include <algorithm>
#include <cmath>

namespace {

// Values are taken in dB over a soft floor: 20 log10(v + floor), which is v
// in dB well above the floor and hardly moves below it, so that the window's
// sidelobes and faint detail rising by many dB from nothing weigh little. The
// floor lies this far under the music's running peak (the loudest value, held
// and falling by peak_fall_db a second): the same part of the music at any
// level. It never goes under floor_dbfs.
constexpr double floor_range_db = 35.0;
constexpr double floor_dbfs = -100.0;
constexpr double peak_fall_db = 6.0;
// The flux threshold: the last second's median flux times this, plus the
// margin, in dB a bin.
constexpr double median_factor = 1.2;
constexpr double flux_margin_db = 2.5;
// A kick's rise under the notes: of the short spectrum's bins under 80 Hz,
// and of the fine spectrum's 40 to 75 Hz, in dB; the latter at most this
// much under the rise of its 85 to 150 Hz.
constexpr double low_rise_db = 8.0;
constexpr double sub_rise_db = 6.0;
constexpr double notes_margin_db = 5.0;
// A kick's body: the fine spectrum's 40 to 75 Hz at most this much under its
// 85 to 150 Hz, or, rising out of a near-silence (under the gate, or quiet_db
// under the band's running peak), where a note's window skirts lift the body
// band as much as a kick does, the stricter margin.
constexpr double body_margin_db = 10.0;
constexpr double quiet_body_margin_db = 5.5;
constexpr double quiet_db = 25.0;

float db_of(const float* spectrum, int size, int bin, float floor)
{
    const float v = bin < size ? std::max(0.0f, spectrum[bin]) : 0.0f;
    return 20.0f * std::log10(v + floor);
}

}

void KickOnset::reset()
{
    peak_ = 0.0;
    band_peak_db_ = -300.0;
    previous_level_db_ = -300.0;
    newest_ = -1;
    std::fill(past_times_.begin(), past_times_.end(), -1.0);
    have_previous_ = false;
    flux_times_.clear();
    fluxes_.clear();
    onset_time_ = -1e300;
    onset_value_ = 0.0;
    last_ = Frame();
}

void KickOnset::set_up(int size, int onset_size, int rate)
{
    // Bin k of n values lies at k x rate / (2 n) Hz.
    const auto bins_of = [rate](int values, double low, double high) {
        const double hz = double(rate) / (2.0 * values);
        Bins b;
        b.first = std::max(1, int(std::ceil(low / hz)));
        b.last = std::min(values - 1, int(std::floor(high / hz)));
        return b;
    };
    fine_ = bins_of(size, band_low_hz, band_high_hz);
    band_ = bins_of(onset_size, band_low_hz, band_high_hz);
    low_ = bins_of(onset_size, band_low_hz, low_high_hz);
    rate_ = rate;
    size_ = size;
    onset_size_ = onset_size;
    past_fine_.assign(size_t(history) * size_t(std::max(0, fine_.count())), 0.0f);
    past_times_.assign(history, -1.0);
    previous_band_.assign(size_t(std::max(0, band_.count())), 0.0f);
    flux_times_.reserve(median_frames);
    fluxes_.reserve(median_frames);
    sorted_.reserve(median_frames);
    reset();
}

void KickOnset::follow_peak(const float* spectrum, int size, double time_ms)
{
    float loudest = 0.0f;
    for (int b = 1; b < size; ++b)
        loudest = std::max(loudest, spectrum[b]);
    const double since = newest_ >= 0 ? time_ms - past_times_[size_t(newest_)] : 0.0;
    peak_ = std::max(double(loudest), peak_ * std::pow(10.0, -peak_fall_db * since / 20000.0));
    floor_ = float(std::max(std::pow(10.0, floor_dbfs / 20.0), peak_ * std::pow(10.0, -floor_range_db / 20.0)));
}

// Stores the fine spectrum's band of this frame and takes the mean change of
// its two parts since the newest frame at least the lag before.
void KickOnset::fine_rise(const float* spectrum, int size, double time_ms, Frame& frame)
{
    const int n = fine_.count();
    int lagged = -1;
    for (int i = 0; i < history && newest_ >= 0; ++i) {
        const int slot = (newest_ - i + history) % history;
        if (past_times_[size_t(slot)] < 0.0)
            break;
        lagged = slot;
        if (time_ms - past_times_[size_t(slot)] >= lag_ms)
            break;
    }
    newest_ = (newest_ + 1) % history;
    past_times_[size_t(newest_)] = time_ms;
    float* now = past_fine_.data() + size_t(newest_) * size_t(std::max(0, n));
    for (int b = 0; b < n; ++b)
        now[b] = db_of(spectrum, size, fine_.first + b, floor_);
    if (lagged < 0 || n <= 0)
        return;
    const float* then = past_fine_.data() + size_t(lagged) * size_t(n);
    const double hz = double(rate_) / (2.0 * size_);
    double sub = 0.0, notes = 0.0, sub_level = 0.0, notes_level = 0.0;
    int subs = 0, note_bins = 0;
    for (int b = 0; b < n; ++b) {
        const double at = (fine_.first + b) * hz;
        if (at <= sub_high_hz) {
            sub += now[b] - then[b];
            sub_level += now[b];
            ++subs;
        } else if (at >= notes_low_hz) {
            notes += now[b] - then[b];
            notes_level += now[b];
            ++note_bins;
        }
    }
    frame.sub_rise = subs ? sub / subs : 0.0;
    frame.notes_rise = note_bins ? notes / note_bins : 0.0;
    frame.body = subs && note_bins ? sub_level / subs - notes_level / note_bins : 0.0;
}

// The last second's median flux, before this frame's joins it.
double KickOnset::median_flux(double time_ms)
{
    size_t old = 0;
    while (old < flux_times_.size() && time_ms - flux_times_[old] > median_ms)
        ++old;
    if (flux_times_.size() - old >= size_t(median_frames))
        old = flux_times_.size() - median_frames + 1;
    flux_times_.erase(flux_times_.begin(), flux_times_.begin() + std::ptrdiff_t(old));
    fluxes_.erase(fluxes_.begin(), fluxes_.begin() + std::ptrdiff_t(old));
    if (fluxes_.empty())
        return 0.0;
    sorted_.assign(fluxes_.begin(), fluxes_.end());
    const auto middle = sorted_.begin() + std::ptrdiff_t(sorted_.size() / 2);
    std::nth_element(sorted_.begin(), middle, sorted_.end());
    return *middle;
}

double KickOnset::update(const float* spectrum, int size, const float* onset_spectrum, int onset_size, int rate,
                         double time_ms)
{
    if (rate != rate_ || size != size_ || onset_size != onset_size_)
        set_up(size, onset_size, rate);
    if (newest_ >= 0 && time_ms < past_times_[size_t(newest_)])
        reset();

    const double since_ms = newest_ >= 0 ? time_ms - past_times_[size_t(newest_)] : 0.0;
    follow_peak(spectrum, size, time_ms);
    Frame frame;
    fine_rise(spectrum, size, time_ms, frame);

    double power = 0.0, flux = 0.0, low = 0.0;
    for (int b = 0; b < band_.count(); ++b) {
        const int bin = band_.first + b;
        const float v = bin < onset_size ? onset_spectrum[bin] : 0.0f;
        power += double(v) * v;
        const float db = db_of(onset_spectrum, onset_size, bin, floor_);
        const double rise = std::max(0.0f, db - previous_band_[size_t(b)]);
        flux += rise;
        if (bin <= low_.last)
            low += rise;
        previous_band_[size_t(b)] = db;
    }
    frame.level_db = power > 0.0 ? 10.0 * std::log10(power) : -300.0;
    const bool from_quiet = previous_level_db_ < std::max(gate_dbfs, band_peak_db_ - quiet_db);
    band_peak_db_ = std::max(frame.level_db, band_peak_db_ - peak_fall_db * since_ms / 1000.0);
    previous_level_db_ = frame.level_db;
    if (have_previous_) {
        frame.flux = flux / std::max(1, band_.count());
        frame.low_rise = low / std::max(1, low_.count());
        frame.threshold = median_factor * median_flux(time_ms) + flux_margin_db;
        flux_times_.push_back(time_ms);
        fluxes_.push_back(frame.flux);
        frame.onset = frame.level_db >= gate_dbfs && frame.flux > frame.threshold
                      && time_ms - onset_time_ >= refractory_ms && frame.low_rise >= low_rise_db
                      && frame.sub_rise >= sub_rise_db && frame.sub_rise >= frame.notes_rise - notes_margin_db
                      && frame.body >= -(from_quiet ? quiet_body_margin_db : body_margin_db);
    }
    have_previous_ = true;

    if (frame.onset) {
        onset_time_ = time_ms;
        onset_value_ = swell_value * std::min(2.0, frame.flux / frame.threshold);
    }
    last_ = frame;
    const double swelling = time_ms - onset_time_;
    if (swelling < 0.0 || swelling >= swell_ms)
        return 0.0;
    return onset_value_ * (1.0 - swelling / swell_ms);
}
