/*
 * Describes six look settings in one table, each tied to a LookOptions member, and turns their
 * values into text and back. A setting with words is a choice of 0 or 1 stored as a word; one
 * without words is a whole number between its minimum and maximum. Reading from a settings file
 * leaves absent or bad values as they were and reports each bad one; writing gives every key its
 * text. Two colour helpers adapt colours and the background to the dark look.
 */
#include "visual/look.h"

#include <QSettings>

// Entries with null words are numeric and carry their bounds; the others use 0 and 1 as bounds.
const std::array<LookSetting, 6> look_settings = {{
    {"look/kick", "Kick:", &LookOptions::kick, {"level", "onset"}, {"By level", "By onset"}, 0, 1, nullptr},
    {"look/motion",
     "Motion:",
     &LookOptions::motion,
     {"measured", "smoothed"},
     {"As measured", "Smoothed"},
     0,
     1,
     nullptr},
    // Past two seconds the rings hardly move at all.
    {"look/release_ms", "Release:", &LookOptions::release_ms, {nullptr, nullptr}, {nullptr, nullptr}, 10, 2000, " ms"},
    {"look/background", "Background:", &LookOptions::background, {"light", "dark"}, {"Light", "Dark"}, 0, 1, nullptr},
    {"look/fullscreen",
     "Full screen:",
     &LookOptions::full_screen,
     {"framed", "clean"},
     {"With status bar", "Picture only"},
     0,
     1,
     nullptr},
    {"look/loudness",
     "Loudness:",
     &LookOptions::loudness,
     {"as-recorded", "adaptive"},
     {"As recorded", "Adaptive"},
     0,
     1,
     nullptr},
}};

QString look_value_text(const LookSetting& setting, int value)
{
    // A worded setting outside 0 and 1 still gives its number, e.g. 2 becomes "2".
    if (setting.words[0] && value >= 0 && value <= 1)
        return setting.words[size_t(value)];
    return QString::number(value);
}

bool read_look_value(const LookSetting& setting, const QString& text, int& value)
{
    // Matching ignores case and surrounding spaces: " Dark " reads 1 for the background.
    const QString word = text.trimmed().toLower();
    if (setting.words[0]) {
        for (int i = 0; i < 2; ++i) {
            if (word == setting.words[size_t(i)]) {
                value = i;
                return true;
            }
        }
        return false;
    }
    bool ok = false;
    const int number = word.toInt(&ok);
    // Out of range or not a number leaves value untouched, e.g. release "5" is refused since its
    // minimum is 10.
    if (!ok || number < setting.minimum || number > setting.maximum)
        return false;
    value = number;
    return true;
}

void read_look_settings(const QSettings& file, LookOptions& look, QStringList& problems)
{
    for (const LookSetting& setting : look_settings) {
        // An absent key keeps the value already in look.
        if (!file.contains(setting.key))
            continue;
        const QString text = file.value(setting.key).toString();
        // Writes straight into the member the entry points at; on failure that member is left as
        // it was.
        if (!read_look_value(setting, text, look.*setting.member))
            problems.append(QString("bad value \"%1\" for %2").arg(text, setting.key));
    }
}

QMap<QString, QVariant> look_settings_values(const LookOptions& look)
{
    QMap<QString, QVariant> values;
    // All six keys are written, worded settings as their words.
    for (const LookSetting& setting : look_settings)
        values[setting.key] = look_value_text(setting, look.*setting.member);
    return values;
}

QColor on_dark_background(const QColor& color)
{
    // A grey (the default outlines are black) becomes its mirror in
    // lightness, with its alpha: black outlines turn near-white.
    if (color.red() == color.green() && color.green() == color.blue())
        return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue(), color.alpha());
    // The colour presets' pure blue hardly shows on black, and the red and
    // green ones gain from a little more light and opacity.
    if (color == QColor(0, 0, 255, 150))
        return QColor(110, 150, 255, 230);
    if (color == QColor(0, 0, 255, 20))
        return QColor(80, 120, 255, 60);
    if (color == QColor(255, 50, 0, 200))
        return QColor(255, 110, 40, 235);
    if (color == QColor(255, 150, 0, 20))
        return QColor(255, 160, 40, 50);
    return color;
}

QColor look_background(const LookOptions& look)
{
    // Near-black for the dark look, near-white otherwise.
    return look.dark() ? QColor(12, 12, 14) : QColor(253, 253, 253);
}
