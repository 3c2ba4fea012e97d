/*
 * Pure arithmetic that turns screen timing, output latency and the user's offset into the
 * spectrum's lead in frames.
 */
#include "sound/spectrumtiming.h"

#include <algorithm>
#include <cmath>

namespace velora {

int clamp_picture_offset(int ms)
{
    return std::clamp(ms, picture_offset_min_ms, picture_offset_max_ms);
}

double display_delay(double paint_lag, double refresh_hz, bool composited)
{
    const double period = 1.0 / (std::isfinite(refresh_hz) && refresh_hz >= 1.0 ? refresh_hz : 60.0);
    return std::max(paint_lag, 0.0) + (composited ? 1.5 : 0.5) * period;
}

int spectrum_lead_frames(double display_delay, double output_latency, int picture_offset_ms, int rate)
{
    const double seconds = display_delay - output_latency - picture_offset_ms / 1000.0;
    // E.g. 0.02 s display delay, 0.05 s latency, offset 0, 48000 Hz: -0.03 s gives -1440 frames.
    return int(std::lround(seconds * rate));
}

}
