#ifndef VELORA_VISUAL_KICKONSET_H
#define VELORA_VISUAL_KICKONSET_H

#include <cstddef>
#include <vector>

// Finds kick drum onsets in a stream of spectra, one call a frame, and tells
// a kick from a guitar or bass note, at any loudness. Each frame brings the
// rings' spectrum (4096 values: fine in pitch, but its window of 8192 samples
// sees an onset coming early) and a short one of its own (1024 values, a
// window of 2048 samples that rises within a frame of the onset), amplitude
// spectra at the output rate, which the caller passes: the bands are in Hz.
// Every value is taken in dB over a floor a fixed distance under the music's
// running peak, so a rise is a ratio and the same music at another level
// gives the same onsets; a gate in dBFS keeps silence and a faint noise floor
// from giving any.
// An onset is a rise of the short spectrum over 40 to 150 Hz (spectral flux
// in dB) above an adaptive threshold (the last second's median flux times a
// factor, plus a margin), no sooner than the refractory time after the last
// one. It is a kick when the rise reaches under the notes: the short
// spectrum's bins under 80 Hz rise, and so does the fine spectrum's band of
// 40 to 75 Hz over the last 30 ms, where a kick's body lies and a guitar's
// lowest string (82 Hz) puts nothing, about as much as its band of 85 to
// 150 Hz; and the body band's level is not far under that band's (a note
// rising out of silence lifts the body band through its window's skirts
// only).
// Times are in milliseconds, whatever the frame rate. No Qt; no allocation
// after the first frame at a given rate and size.
class KickOnset
{
public:
    // The kick value of the frame at time_ms: 0 when no kick swells the ring,
    // else a value on the kick bin's scale, which the frame uses in place of
    // the kick bin's value. An onset's value grows with its flux over the
    // threshold, up to twice swell_value whatever the music's level; it holds
    // for the swell time falling linearly to 0:
    //   k(t) = k0 x (1 - (t - t0) / swell_ms) for t0 <= t < t0 + swell_ms.
    // A time that goes back (a new song, a seek back) or a new rate starts over.
    double update(const float* spectrum, int size, const float* onset_spectrum, int onset_size, int rate,
                  double time_ms);
    void reset();

    static constexpr int onset_values = 1024;
    // The onsets' band, the part of it under the notes in the short
    // spectrum, and in the fine one, in Hz.
    static constexpr double band_low_hz = 40.0;
    static constexpr double band_high_hz = 150.0;
    static constexpr double low_high_hz = 80.0;
    static constexpr double sub_high_hz = 75.0;
    static constexpr double notes_low_hz = 85.0;
    // Nothing quieter than this in the band is a kick.
    static constexpr double gate_dbfs = -60.0;
    // The fine spectrum's rise is taken over this time, the short one's from
    // the frame before.
    static constexpr double lag_ms = 30.0;
    static constexpr double median_ms = 1000.0;
    // Under a sixteenth at 160 bpm (94 ms), so that doubled kicks both swell.
    static constexpr double refractory_ms = 70.0;
    static constexpr double swell_ms = 100.0;
    // The value of a kick just over its threshold: the level test's default
    // Kick: Treshold, a swell of 1.3 times the ring at the default amplifier.
    static constexpr double swell_value = 0.06;

    // What the last update saw, for tests and the benchmark.
    struct Frame {
        double level_db = 0.0;   // the short spectrum's band, dBFS
        double flux = 0.0;       // its mean rise a bin from the frame before, dB
        double threshold = 0.0;  // the adaptive threshold it was held against, dB
        double low_rise = 0.0;   // the mean rise of its bins under 80 Hz, dB
        double sub_rise = 0.0;   // the fine spectrum's mean change over 40-75 Hz in the lag, dB
        double notes_rise = 0.0; // and over 85-150 Hz
        double body = 0.0;       // the fine spectrum's mean level over 40-75 Hz less that over 85-150 Hz, dB
        bool onset = false;
    };
    const Frame& last() const { return last_; }

private:
    // The frames kept for the fine spectrum's lag: 30 ms at up to 500 fps.
    static constexpr int history = 16;
    static constexpr int median_frames = 512;

    struct Bins {
        int first = 0, last = -1; // inclusive; empty when last < first
        int count() const { return last - first + 1; }
    };
    Bins fine_, band_, low_;
    int rate_ = 0, size_ = 0, onset_size_ = 0;

    // The loudest value's running peak, and the floor under it.
    double peak_ = 0.0;
    float floor_ = 1e-5f;
    // The short spectrum's band level: its running peak, and the frame before's.
    double band_peak_db_ = -300.0;
    double previous_level_db_ = -300.0;
    // The fine spectrum's band in dB, `history` frames of fine_.count()
    // values, a ring.
    std::vector<float> past_fine_;
    std::vector<double> past_times_;
    int newest_ = -1;
    // The short spectrum's band in dB, the frame before.
    std::vector<float> previous_band_;
    bool have_previous_ = false;
    // (time, flux) of the last second, oldest first.
    std::vector<double> flux_times_, fluxes_;
    std::vector<double> sorted_;
    double onset_time_ = -1e300;
    double onset_value_ = 0.0;
    Frame last_;

    void set_up(int size, int onset_size, int rate);
    void follow_peak(const float* spectrum, int size, double time_ms);
    void fine_rise(const float* spectrum, int size, double time_ms, Frame& frame);
    double median_flux(double time_ms);
};

#endif
