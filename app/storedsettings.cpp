#include "app/storedsettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>
#include <cmath>

#include "app/mainwindow.h"
#include "settings/livesettings.h"
#include "settings/settings.h"
#include "sound/spectrumtiming.h"
#include "visual/look.h"
#include "visual/parameters.h"

namespace {

// Where the bad values of the load under way are listed (null: warn only).
QStringList* bad_values = nullptr;
// A strict reading (--settings FILE) refuses the file with its first bad
// value: a warning that the default stands would say the opposite.
bool strict_reading = false;

void warn(const QSettings& file, const QString& key, const QVariant& value, const QString& fallback)
{
    if (!strict_reading)
        qWarning().noquote()
            << QString("%1: bad value \"%2\" for %3; using %4").arg(file.fileName(), value.toString(), key, fallback);
    if (bad_values)
        bad_values->append(QString("bad value \"%1\" for %2").arg(value.toString(), key));
}

// A number from the file: the text must be a whole number when `whole`, lie
// in minimum..maximum, and be finite. Missing keys are not warned about.
bool read_number(const QSettings& file, const QString& key, double minimum, double maximum, bool whole, double fallback,
                 double& out)
{
    out = fallback;
    if (!file.contains(key))
        return false;
    const QVariant value = file.value(key);
    bool ok = false;
    const double number = value.toString().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number) || number < minimum || number > maximum
        || (whole && number != std::floor(number))) {
        warn(file, key, value, QString::number(fallback));
        return false;
    }
    out = number;
    return true;
}

bool read_bool(const QSettings& file, const QString& key, bool fallback)
{
    if (!file.contains(key))
        return fallback;
    const QString text = file.value(key).toString().trimmed().toLower();
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    warn(file, key, file.value(key), fallback ? "true" : "false");
    return fallback;
}

}

// The presets first: they set every parameter, and the stored values of
// the settings window then override the thirteen it shows.
static void load_visual_values(MainWindow& w, const QSettings& file)
{
    double number = 0;
    read_number(file, "presets/parameters", 0, 3, true, 0, number);
    choose_preset(w, int(number));
    read_number(file, "presets/colours", 0, 3, true, 0, number);
    choose_colour_preset(w, int(number));

    for (const LiveSetting& setting : live_settings) {
        const VisualParameter* parameter = find_visual_parameter(setting.parameter);
        if (!parameter)
            continue;
        const bool whole = parameter->type == VisualParameter::Type::Integer;
        if (read_number(file, QString("parameters/") + setting.parameter, setting.minimum, setting.maximum, whole,
                        parameter->get(w), number))
            parameter->set(w, number);
    }

    QStringList look_problems;
    read_look_settings(file, w.look, look_problems);
    for (const QString& problem : look_problems) {
        if (!strict_reading)
            qWarning().noquote() << QString("%1: %2; keeping %3").arg(file.fileName(), problem, "the default");
        if (bad_values)
            bad_values->append(problem);
    }
    w.apply_look();
}

void StoredSettings::load(MainWindow& w, QSettings& file)
{
    problems.clear();
    bad_values = &problems;
    load_visual_values(w, file);
    double number = 0;

    read_number(file, "sound/volume", 0, 1, false, 1.0, number);
    w.volume = number;
    read_number(file, "sound/picture_offset_ms", velora::picture_offset_min_ms, velora::picture_offset_max_ms, true, 0,
                number);
    w.apply_picture_offset(int(number));

    // Started by the caller (MainWindow::start_input), which also falls back
    // to songs when the device is gone.
    w.input = file.value("sound/input").toString();

    SongQueue::Repeat repeat = SongQueue::Repeat::off;
    if (file.contains("queue/repeat") && !repeat_from_name(file.value("queue/repeat").toString(), repeat))
        warn(file, "queue/repeat", file.value("queue/repeat"), "off");
    w.queue.set_repeat(repeat);
    w.queue.set_shuffle(read_bool(file, "queue/shuffle", false));
    w.resume_queue = read_bool(file, "queue/resume", true);
    w.show_queue_modes();

    if (file.contains("files/last_folder"))
        w.last_folder = file.value("files/last_folder").toString();

    if (file.contains("window/geometry")) {
        const QVariant geometry = file.value("window/geometry");
        if (geometry.typeId() != QMetaType::QByteArray || !w.restoreGeometry(geometry.toByteArray()))
            warn(file, "window/geometry", geometry.typeId() == QMetaType::QByteArray ? "(not a geometry)" : geometry,
                 "the default size");
    }
    settings_window_open = read_bool(file, "window/settings_open", true);

    bad_values = nullptr;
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

bool read_visual_settings(MainWindow& w, const QString& path, QString& error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QString("cannot read settings %1: no such file").arg(path);
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        error = QString("cannot read settings %1: not a readable file").arg(path);
        return false;
    }
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) {
        error = QString("%1 is not a settings file (INI format expected)").arg(path);
        return false;
    }
    // Names that are not settings are refused too: a typo would otherwise be
    // a setting silently left at its default. Keys of the other groups
    // (window, files, sound) belong to a window or the player: a stored
    // settings file is read for its picture alone.
    const QStringList known = visual_setting_keys();
    bool visual = false;
    for (const QString& key : file.allKeys()) {
        if (!visual_setting_groups.contains(key.section('/', 0, 0)))
            continue;
        if (!known.contains(key)) {
            error = QString("%1: unknown setting %2").arg(path, key);
            return false;
        }
        visual = true;
    }
    if (!visual) {
        error = QString("%1 holds no visual settings (keys under [presets], [parameters] or [look])").arg(path);
        return false;
    }
    QStringList problems;
    strict_reading = true;
    load_visual_settings(w, file, &problems);
    strict_reading = false;
    if (!problems.isEmpty()) {
        error = QString("%1: %2").arg(path, problems.first());
        return false;
    }
    return true;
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
    bad_values = problems;
    load_visual_values(w, file);
    bad_values = nullptr;
}

void choose_preset(MainWindow& w, int n)
{
    switch (n) {
    case 1:
        w.interaction_menu_toggle_preset_1(nullptr);
        break;
    case 2:
        w.interaction_menu_toggle_preset_2(nullptr);
        break;
    case 3:
        w.interaction_menu_toggle_preset_3(nullptr);
        break;
    default:
        break;
    }
}

void choose_colour_preset(MainWindow& w, int n)
{
    switch (n) {
    case 1:
        w.interaction_menu_toggle_color_preset_1(nullptr);
        break;
    case 2:
        w.interaction_menu_toggle_color_preset_2(nullptr);
        break;
    case 3:
        w.interaction_menu_toggle_color_preset_3(nullptr);
        break;
    default:
        break;
    }
}
