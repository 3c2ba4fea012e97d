#include "app/storedsettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/mainwindow.h"
#include "settings/livesettings.h"
#include "settings/settings.h"
#include "sound/spectrumtiming.h"
#include "visual/look.h"
#include "visual/parameters.h"

namespace {

// One reading of a settings file and where its bad values go.
struct Reading {
    const QSettings& file;
    // Where the bad values are listed (null: warn only).
    QStringList* problems = nullptr;
    // A strict reading (--settings FILE) refuses the file with its first bad
    // value: a warning that the default stands would say the opposite.
    bool strict = false;
};

void report_bad(const Reading& reading, const QString& problem, const QString& warning)
{
    if (!reading.strict)
        qWarning().noquote() << QString("%1: %2").arg(reading.file.fileName(), warning);
    if (reading.problems)
        reading.problems->append(problem);
}

void warn(const Reading& reading, const QString& key, const QVariant& value, const QString& fallback)
{
    report_bad(reading, QString("bad value \"%1\" for %2").arg(value.toString(), key),
               QString("bad value \"%1\" for %2; using %3").arg(value.toString(), key, fallback));
}

// A number from the file: the text must be a whole number when `whole`, lie
// in minimum..maximum, and be finite. Missing keys are not warned about.
bool read_number(const Reading& reading, const QString& key, double minimum, double maximum, bool whole,
                 double fallback, double& out)
{
    const QSettings& file = reading.file;
    out = fallback;
    if (!file.contains(key))
        return false;
    const QVariant value = file.value(key);
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < minimum || number > maximum
        || (whole && number != std::floor(number))) {
        warn(reading, key, value, QString::number(fallback));
        return false;
    }
    out = number;
    return true;
}

bool read_bool(const Reading& reading, const QString& key, bool fallback)
{
    const QSettings& file = reading.file;
    if (!file.contains(key))
        return fallback;
    const QString text = file.value(key).toString().trimmed().toLower();
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    warn(reading, key, file.value(key), fallback ? "true" : "false");
    return fallback;
}

}

// The presets first: they set every parameter, and the stored values of
// the settings window then override the thirteen it shows.
static void load_visual_values(MainWindow& w, const Reading& reading)
{
    double number = 0;
    read_number(reading, "presets/parameters", 0, 3, true, 0, number);
    choose_preset(w, int(number));
    read_number(reading, "presets/colours", 0, 3, true, 0, number);
    choose_colour_preset(w, int(number));

    for (const LiveSetting& setting : live_settings) {
        const VisualParameter* parameter = find_visual_parameter(setting.parameter);
        if (!parameter)
            continue;
        const bool whole = parameter->type == VisualParameter::Type::Integer;
        if (read_number(reading, QString("parameters/") + setting.parameter, setting.minimum, setting.maximum, whole,
                        parameter->get(w), number))
            parameter->set(w, number);
    }

    QStringList look_problems;
    read_look_settings(reading.file, w.look, look_problems);
    for (const QString& problem : look_problems)
        report_bad(reading, problem, problem + "; keeping the default");
    w.apply_look();
}

void StoredSettings::load(MainWindow& w, QSettings& file)
{
    problems.clear();
    const Reading reading{file, &problems};
    load_visual_values(w, reading);
    double number = 0;

    read_number(reading, "sound/volume", 0, 1, false, 1.0, number);
    w.volume = number;
    read_number(reading, "sound/picture_offset_ms", velora::picture_offset_min_ms, velora::picture_offset_max_ms, true,
                0, number);
    w.apply_picture_offset(int(number));

    // Started by the caller (MainWindow::start_input), which also falls back
    // to songs when the device is gone.
    w.input = file.value("sound/input").toString();

    SongQueue::Repeat repeat = SongQueue::Repeat::off;
    if (file.contains("queue/repeat") && !repeat_from_name(file.value("queue/repeat").toString(), repeat))
        warn(reading, "queue/repeat", file.value("queue/repeat"), "off");
    w.queue.set_repeat(repeat);
    w.queue.set_shuffle(read_bool(reading, "queue/shuffle", false));
    w.resume_queue = read_bool(reading, "queue/resume", true);
    w.show_queue_modes();

    if (file.contains("files/last_folder"))
        w.last_folder = file.value("files/last_folder").toString();

    if (file.contains("window/geometry")) {
        const QVariant geometry = file.value("window/geometry");
        if (geometry.typeId() != QMetaType::QByteArray || !w.restoreGeometry(geometry.toByteArray()))
            warn(reading, "window/geometry", geometry.typeId() == QMetaType::QByteArray ? "(not a geometry)" : geometry,
                 "the default size");
    }
    settings_window_open = read_bool(reading, "window/settings_open", true);

    w.show_parameters_in_settings();
    loaded = snapshot(w);
    loaded["window/settings_open"] = settings_window_open;
}

QMap<QString, QVariant> StoredSettings::snapshot(const MainWindow& w) const
{
    QMap<QString, QVariant> values;
    values["presets/parameters"] = w.preset;
    values["presets/colours"] = w.color_preset;
    for (const LiveSetting& setting : live_settings) {
        if (const VisualParameter* parameter = find_visual_parameter(setting.parameter))
            values[QString("parameters/") + setting.parameter] = parameter->get(w);
    }
    values.insert(look_settings_values(w.look));
    values["sound/volume"] = w.volume;
    values["sound/picture_offset_ms"] = w.picture_offset_ms;
    values["sound/input"] = w.input;
    values["queue/repeat"] = repeat_name(w.queue.repeat());
    values["queue/shuffle"] = w.queue.shuffle();
    values["queue/resume"] = w.resume_queue;
    values["files/last_folder"] = w.last_folder;
    values["window/geometry"] = w.saveGeometry();
    values["window/settings_open"] = (w.settings && w.settings->isVisible()) || w.settings_left_open;
    return values;
}

void StoredSettings::window_placed(const MainWindow& w)
{
    loaded["window/geometry"] = w.saveGeometry();
}

// True when the file at `file`'s place reads as settings holding every key of `values`.
static bool holds_settings(const QSettings& file, const QMap<QString, QVariant>& values)
{
    const QSettings check(file.fileName(), file.format());
    if (check.status() != QSettings::NoError)
        return false;
    const QStringList keys = check.allKeys();
    return std::all_of(values.keyBegin(), values.keyEnd(), [&](const QString& key) { return keys.contains(key); });
}

bool StoredSettings::save(MainWindow& w, QSettings& file)
{
    const QMap<QString, QVariant> values = snapshot(w);
    if (values == loaded)
        return false;
    // A QSettings keeps the first error it met for good: one of its own
    // tells this save's outcome.
    QSettings out(file.fileName(), file.format());
    // Written as a new file beside the old one and renamed over it, or not
    // at all: never into the old file, which a full disk would leave cut.
    out.setAtomicSyncRequired(true);
    for (auto i = values.begin(); i != values.end(); ++i)
        out.setValue(i.key(), i.value());
    out.sync();
    // A file that was no settings file (binary garbage) leaves a format
    // error in `out` for good, though the new file replaced it.
    if (out.status() == QSettings::FormatError && holds_settings(file, values)) {
        qWarning().noquote()
            << QString("%1 could not be read as settings; it was replaced with the current ones").arg(file.fileName());
    } else if (out.status() != QSettings::NoError) {
        report_save_failure(w, file);
        // Not taken as stored: the next save tries again.
        return false;
    }
    save_failure_reported = false;
    loaded = values;
    return true;
}

void StoredSettings::report_save_failure(MainWindow& w, const QSettings& file)
{
    if (save_failure_reported)
        return;
    save_failure_reported = true;
    qWarning().noquote() << QString("cannot save the settings to %1 (a read-only folder, a full disk, or a file "
                                    "where a folder should be); the file there is left as it was")
                                .arg(file.fileName());
    if (w.isVisible())
        w.show_status(MainWindow::Tone::error, "Settings not saved", file.fileName());
}

Result<> read_visual_settings(MainWindow& w, const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Failure{QString("cannot read settings %1: no such file").arg(path)};
    if (!info.isFile() || !info.isReadable())
        return Failure{QString("cannot read settings %1: not a readable file").arg(path)};
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return Failure{QString("%1 is not a settings file (INI format expected)").arg(path)};
    // Names that are not settings are refused too: a typo would otherwise be
    // a setting silently left at its default. Keys of the other groups
    // (window, files, sound) belong to a window or the player: a stored
    // settings file is read for its picture alone.
    const QStringList known = visual_setting_keys();
    bool visual = false;
    for (const QString& key : file.allKeys()) {
        if (!visual_setting_groups.contains(key.section('/', 0, 0)))
            continue;
        if (!known.contains(key))
            return Failure{QString("%1: unknown setting %2").arg(path, key)};
        visual = true;
    }
    if (!visual)
        return Failure{QString("%1 holds no visual settings (keys under [presets], [parameters] or [look])").arg(path)};
    QStringList problems;
    load_visual_values(w, Reading{file, &problems, true});
    if (!problems.isEmpty())
        return Failure{QString("%1: %2").arg(path, problems.first())};
    return {};
}

QStringList visual_setting_keys()
{
    QStringList keys{"presets/parameters", "presets/colours"};
    for (const LiveSetting& setting : live_settings)
        keys.append(QString("parameters/") + setting.parameter);
    for (const LookSetting& setting : look_settings)
        keys.append(setting.key);
    return keys;
}

void load_visual_settings(MainWindow& w, const QSettings& file, QStringList* problems)
{
    load_visual_values(w, Reading{file, problems});
}

namespace {

using PresetButton = void (MainWindow::*)(QGraphicsSceneMouseEvent*);

void press_one_of_three(MainWindow& w, int n, const std::array<PresetButton, 3>& buttons)
{
    if (n >= 1 && n <= 3)
        (w.*buttons[size_t(n - 1)])(nullptr);
}

}

void choose_preset(MainWindow& w, int n)
{
    press_one_of_three(w, n,
                       {&MainWindow::interaction_menu_toggle_preset_1, &MainWindow::interaction_menu_toggle_preset_2,
                        &MainWindow::interaction_menu_toggle_preset_3});
}

void choose_colour_preset(MainWindow& w, int n)
{
    press_one_of_three(w, n,
                       {&MainWindow::interaction_menu_toggle_color_preset_1,
                        &MainWindow::interaction_menu_toggle_color_preset_2,
                        &MainWindow::interaction_menu_toggle_color_preset_3});
}
