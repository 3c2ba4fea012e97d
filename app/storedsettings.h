#ifndef VELORA_APP_STOREDSETTINGS_H
#define VELORA_APP_STOREDSETTINGS_H

#include <QMap>
#include <QString>
#include <QVariant>

class MainWindow;
class QSettings;

// What Velora keeps between runs, in an INI file (QSettings, organisation and
// application "Velora"): the settings window's thirteen values, the parameter
// and colour presets, the volume, the input ("" for songs, else a capture device), the last folder, the main window's geometry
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
    // Writes the window's values when they differ from those read.
    // Returns true when it wrote.
    bool save(const MainWindow& window, QSettings& file);

    // Takes the window's geometry as it stands for the one read: where a
    // window manager placed it is not a change to store.
    void window_placed(const MainWindow& window);

    // Whether the settings window is to be shown (stored, or true at first).
    bool settings_window_open = true;

private:
    QMap<QString, QVariant> snapshot(const MainWindow& window) const;
    QMap<QString, QVariant> loaded;
};

#endif
