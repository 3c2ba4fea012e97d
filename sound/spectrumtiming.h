#ifndef VELORA_SOUND_SPECTRUMTIMING_H
#define VELORA_SOUND_SPECTRUMTIMING_H

// Which sound a live frame's spectrum shows: the sound that is heard when the
// frame reaches the screen, moved by the user's picture offset. Arithmetic
// only; the window feeds it its clocks, its screen and the sound server's
// latency.
namespace velora {

// The picture offset (sound/picture_offset_ms). Delaying the picture takes
// older sound from the engine's ring, which keeps 512 ms behind the frame it
// mixes; the rings' window reaches 85 ms behind its centre and a copy keeps
// 85 ms of slack, so 300 ms is what every output rate from 44.1 kHz up can
// give. Bringing it forward takes sound decoded ahead, up to 0.8 s while a
// song plays but less just after a start or a seek, where the part not yet
// decoded shows as silence.
constexpr int picture_offset_min_ms = -300;
constexpr int picture_offset_max_ms = 300;
// One press of Ctrl+= or Ctrl+-.
constexpr int picture_offset_step_ms = 10;

int clamp_picture_offset(int ms);

// Seconds from a frame's timer tick until the frame is seen: `paint_lag`
// seconds from the tick to its paint, then the wait for the screen. Without a
// compositor (X11) the picture is on the screen as soon as it is painted, and
// the refresh's scan reaches its line half a period later on average; a
// compositor (Wayland) shows it with its next refresh, a period and a half
// later on average. A refresh rate the screen does not give counts as 60 Hz.
double display_delay(double paint_lag, double refresh_hz, bool composited);

// Frames after the frame being heard now on which the frame's spectrum is
// centred: the display delay, less the output's latency that the engine does
// not count (`output_latency` seconds), less the picture offset.
int spectrum_lead_frames(double display_delay, double output_latency, int picture_offset_ms, int rate);

}

#endif
