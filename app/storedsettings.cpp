#include "app/storedsettings.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

#include <cmath>

#include "app/mainwindow.h"
#include "settings/livesettings.h"
#include "settings/settings.h"
#include "visual/look.h"
#include "visual/parameters.h"

namespace {

// Where the bad values of the load under way are listed (null: warn only).
QStringList* bad_values = nullptr;

void warn(const QSettings& file, const QString& key, const QVariant& value, const QString& fallback)
{
    qWarning().noquote() << QString("%1: bad value \"%2\" for %3; using %4")
                                .arg(file.fileName(), value.toString(), key, fallback);
    if (bad_values)
        bad_values->append(QString("bad value \"%1\" for %2").arg(value.toString(), key));
}

// A number from the file: the text must be a whole number when `whole`, lie
// in minimum..maximum, and be finite. Missing keys are not warned about.
bool read_number(const QSettings& file, const QString& key, double minimum, double maximum, bool whole,
                 double fallback, double& out)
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

void StoredSettings::load(MainWindow& w, QSettings& file)
{
    problems.clear();
    bad_values = &problems;
    double number = 0;
    // The presets first: they set every parameter, and the stored values of
    // the settings window then override the thirteen it shows.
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
        qWarning().noquote() << QString("%1: %2; keeping %3").arg(file.fileName(), problem, "the default");
        problems.append(problem);
    }
    w.apply_look();

    read_number(file, "sound/volume", 0, 1, false, 1.0, number);
    w.volume = number;

    // Started by the caller (MainWindow::start_input), which also falls back
    // to songs when the device is gone.
    w.input = file.value("sound/input").toString();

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
    values["sound/input"] = w.input;
    values["files/last_folder"] = w.last_folder;
    values["window/geometry"] = w.saveGeometry();
    values["window/settings_open"] = w.settings->isVisible();
    return values;
}

void StoredSettings::window_placed(const MainWindow& w)
{
    loaded["window/geometry"] = w.saveGeometry();
}

bool StoredSettings::save(const MainWindow& w, QSettings& file)
{
    const QMap<QString, QVariant> values = snapshot(w);
    if (values == loaded)
        return false;
    for (auto i = values.begin(); i != values.end(); ++i)
        file.setValue(i.key(), i.value());
    file.sync();
    loaded = values;
    return true;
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
    // a setting silently left at its default.
    QStringList known{"presets/parameters", "presets/colours"};
    for (const LiveSetting& setting : live_settings)
        known.append(QString("parameters/") + setting.parameter);
    for (const LookSetting& setting : look_settings)
        known.append(setting.key);
    bool visual = false;
    for (const QString& key : file.allKeys()) {
        if (!key.startsWith("presets/") && !key.startsWith("parameters/") && !key.startsWith("look/"))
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
    StoredSettings reader;
    reader.load(w, file);
    if (!reader.problems.isEmpty()) {
        error = QString("%1: %2").arg(path, reader.problems.first());
        return false;
    }
    return true;
}

void choose_preset(MainWindow& w, int n)
{
    switch (n) {
    case 1: w.interaction_menu_toggle_preset_1(nullptr); break;
    case 2: w.interaction_menu_toggle_preset_2(nullptr); break;
    case 3: w.interaction_menu_toggle_preset_3(nullptr); break;
    default: break;
    }
}

void choose_colour_preset(MainWindow& w, int n)
{
    switch (n) {
    case 1: w.interaction_menu_toggle_color_preset_1(nullptr); break;
    case 2: w.interaction_menu_toggle_color_preset_2(nullptr); break;
    case 3: w.interaction_menu_toggle_color_preset_3(nullptr); break;
    default: break;
    }
}
