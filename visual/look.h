#ifndef VELORA_VISUAL_LOOK_H
#define VELORA_VISUAL_LOOK_H

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>

class QSettings;

// How the picture follows the music and how it looks: options beside the
// visual parameters, each 0 for the behaviour the program always had.
struct LookOptions {
    int kick = 0;         // 0: the kick bin above the kick threshold; 1: kick onsets (visual/kickonset.h)
    int motion = 0;       // 0: the dots as measured; 1: they rise at once and fall with release_ms
    int release_ms = 200; // time constant of the fall, milliseconds
    int background = 0;   // 0: light; 1: dark
    int full_screen = 0;  // 0: full screen keeps the status bar and the view's frame; 1: they hide
    int loudness = 0;     // 0: the values as recorded; 1: brought to one size whatever the level (visual/level.h)

    bool onset_kick() const { return kick == 1; }
    bool smoothed() const { return motion == 1; }
    bool dark() const { return background == 1; }
    bool clean_full_screen() const { return full_screen == 1; }
    bool adaptive() const { return loudness == 1; }
    bool operator==(const LookOptions& o) const
    {
        return kick == o.kick && motion == o.motion && release_ms == o.release_ms && background == o.background
               && full_screen == o.full_screen && loudness == o.loudness;
    }
    bool operator!=(const LookOptions& o) const { return !(*this == o); }
};

// One option: its key in the settings file, and either two words (the
// values 0 and 1 as the file writes them, with the settings window's texts)
// or, when words are null, a whole number from minimum to maximum.
struct LookSetting {
    const char* key;
    const char* label;
    int LookOptions::*member;
    std::array<const char*, 2> words;
    std::array<const char*, 2> texts;
    int minimum;
    int maximum;
    const char* suffix; // after the number in the settings window
};

// The options' one description: the settings file, the settings window, the
// README and the tests go through it.
extern const std::array<LookSetting, 6> look_settings;

// The value as the file writes it: a word, or the number's digits.
QString look_value_text(const LookSetting& setting, int value);
// Reads a value as the file writes it; false (and value untouched) for
// anything else.
bool read_look_value(const LookSetting& setting, const QString& text, int& value);

// Reads every option the file holds into look. A bad value leaves its
// option as it was and is listed in problems ("bad value \"x\" for look/kick").
void read_look_settings(const QSettings& file, LookOptions& look, QStringList& problems);
// The options as the file keeps them, key to text.
QMap<QString, QVariant> look_settings_values(const LookOptions& look);

// Colours on the dark background: the light look's black and grey outlines
// become light, and the colour presets' colours brighter; others stay.
QColor on_dark_background(const QColor& color);

// The scene's background colour of each look.
QColor look_background(const LookOptions& look);

#endif
