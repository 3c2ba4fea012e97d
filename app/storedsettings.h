#ifndef VELORA_APP_STOREDSETTINGS_H
#define VELORA_APP_STOREDSETTINGS_H

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/result.h"

class MainWindow;
class QSettings;

// What Velora keeps between runs, in an INI file (QSettings, organisation and
// application "Velora"): the settings window's thirteen values, its Look
// options (visual/look.h), the parameter and colour presets, the volume, the
// picture offset, the input ("" for songs, else a capture device), the queue's repeat and shuffle
// modes, the last folder, the main window's geometry
// and whether the settings window was open. The menu's edit mode is not kept.
//
// A stored value that is garbage or out of range falls back to its default,
// with one warning line on stderr. The file is written back only when
// something differs from what was read, so a run that changes nothing
// leaves it alone (bad values included).
class StoredSettings
{
public:
    // Reads the file into the window; call before the window is shown.
    void load(MainWindow& window, QSettings& file);
    // Writes the window's values when they differ from those read or last
    // written. Returns true when it wrote. A write that fails leaves the file
    // as it was, and is said once (until a save succeeds) on stderr and, while
    // the window is shown, in its status bar; the next save tries again.
    bool save(MainWindow& window, QSettings& file);

    // Takes the window's geometry as it stands for the one read: where a
    // window manager placed it is not a change to store.
    void window_placed(const MainWindow& window);

    // Whether the settings window is to be shown (stored, or true at first).
    bool settings_window_open = true;
    // The values the last load found bad (and replaced by their defaults).
    QStringList problems;

private:
    QMap<QString, QVariant> snapshot(const MainWindow& window) const;
    void report_save_failure(MainWindow& window, const QSettings& file);
    QMap<QString, QVariant> loaded;
    bool save_failure_reported = false;
};

// Reads the visual values (the presets and the settings window's
// parameters) of a settings file in the stored settings' format into the
// window, strictly: a missing or unreadable file, one with no visual settings,
// an unknown name under [presets] or [parameters], or a bad value fails with
// a message. The window may be partly changed then.
Result<> read_visual_settings(MainWindow& window, const QString& path);

// The groups and keys of the stored settings that shape the picture; the
// other groups (window, files, sound) belong to a window or the player.
inline const QStringList visual_setting_groups{"presets", "parameters", "look"};
QStringList visual_setting_keys();

// Reads the visual values of a settings file into the window, falling back
// to the defaults (with a warning) for bad ones, which `problems` lists when
// given. The one reading of the picture's stored values: the window's load,
// --render's stored settings and --settings FILE all go through it.
void load_visual_settings(MainWindow& window, const QSettings& file, QStringList* problems = nullptr);

// Picks parameter preset n, or colour preset n, as its menu button does;
// an n outside 1 to 3 changes nothing.
void choose_preset(MainWindow& window, int n);
void choose_colour_preset(MainWindow& window, int n);

#endif
