#include "settings/livesettings.h"

namespace {
// Handle drags floor radii at 0.5 and leave them unbounded above; these
// bounds only keep a stored value from drawing rings far off the scene.
constexpr double radius_max = 100000.0;
constexpr double amplifier_max = 1e9;
}

const std::array<LiveSetting, 13> live_settings = {{
    {"bass_circle_radius", "bass_radius", 0.0, radius_max},
    {"bass_segments_radius_min", "bass_segment_radius", 0.0, radius_max},
    {"bass_segments_radius_amplifier", "bass_segment_radius_amplifier", -amplifier_max, amplifier_max},
    // A bin of the 4096-value spectrum.
    {"kick_segment", "kick_segment", 0.0, 4095.0},
    {"bass_amplifier", "bass_amplifier", -amplifier_max, amplifier_max},
    {"kick_amplifier", "kick_amplifier", -amplifier_max, amplifier_max},
    {"bass_treshold", "bass_treshold", 0.0, 1.0},
    {"kick_treshold", "kick_treshold", 0.0, 99.99},
    {"guitar_circle_radius", "guitar_radius", 0.0, radius_max},
    {"guitar_segments_radius_min", "guitar_segment_radius", 0.0, radius_max},
    {"guitar_segments_radius_amplifier", "guitar_segment_radius_amplifier", -amplifier_max, amplifier_max},
    {"guitar_amplifier", "guitar_amplifier", -amplifier_max, amplifier_max},
    {"guitar_treshold", "guitar_treshold", 0.0, 1.0},
}};
