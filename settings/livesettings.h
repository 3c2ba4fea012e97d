#ifndef VELORA_SETTINGS_LIVESETTINGS_H
#define VELORA_SETTINGS_LIVESETTINGS_H

#include <array>

// The thirteen visual parameters the settings window edits: each with the
// object name of its spin box and the values the program can reach for it
// (handle drags go past the boxes' ranges, so stored values are checked
// against these, and the boxes clamp what they show).
struct LiveSetting {
    const char* parameter; // a name of the visual parameter table
    const char* box;       // the spin box's object name in the settings window
    double minimum;
    double maximum;
};

extern const std::array<LiveSetting, 13> live_settings;

#endif
