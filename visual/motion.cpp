#include "visual/motion.h"

#include <algorithm>
#include <cmath>

#include "visual/look.h"

void PictureMotion::reset()
{
    onset_.reset();
    held_.clear();
    held_kick_ = 0.0;
    held_time_ = -1.0;
}

void PictureMotion::step(const LookOptions& look, const float* spectrum, int size, int kick_bin, double kick_treshold,
                         double time_ms)
{
    bool kick = false;
    double kick_value = 0.0;
    if (look.onset_kick()) {
        kick_value =
            onset_.update(spectrum, size, onset_spectrum.data(), int(onset_spectrum.size()), sample_rate, time_ms);
        kick = kick_value > 0.0;
    } else {
        // A bin outside the array is silence, as the rings read it.
        kick_value = kick_bin >= 0 && kick_bin < size ? spectrum[kick_bin] : 0.0f;
        kick = kick_value > kick_treshold;
        // The detector's history would be stale when onsets are chosen again.
        onset_.reset();
    }

    if (!look.smoothed()) {
        values_ = spectrum;
        kick_ = kick;
        kick_value_ = kick_value;
        held_.clear();
        held_time_ = -1.0;
        return;
    }

    // Released: a value rises at once to what is measured; below it, the
    // gap to what is measured closes by exp(-dt / release). A peak keeps its
    // frame, a burst fades over the release time whatever the frame rate, and
    // a value that wavers under its peak hardly moves (falling towards 0
    // instead, it would lose a tenth of itself a frame at 60 fps).
    const bool fresh = held_.size() != size_t(size) || held_time_ < 0.0 || time_ms < held_time_;
    const double fall = fresh ? 0.0 : std::exp(-(time_ms - held_time_) / std::max(1, look.release_ms));
    if (held_.size() != size_t(size))
        held_.assign(size_t(size), 0.0f);
    const float f = float(fall);
    for (int i = 0; i < size; ++i) {
        const float v = spectrum[i];
        const float h = held_[size_t(i)];
        held_[size_t(i)] = h > v ? v + (h - v) * f : v;
    }
    const double k = kick ? std::max(kick_value, 0.0) : 0.0;
    held_kick_ = held_kick_ > k ? k + (held_kick_ - k) * fall : k;
    held_time_ = time_ms;
    values_ = held_.data();
    // Below this the swell is under a thousandth of the ring's radius at the
    // default amplifier: the kick has faded out.
    kick_ = held_kick_ > 1e-4;
    kick_value_ = kick_ ? held_kick_ : 0.0;
}
