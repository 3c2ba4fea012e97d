#include "app/storedsettings.h"

#include <QDebug>
#include <QSettings>

#include <cmath>

#include "app/mainwindow.h"
#include "settings/livesettings.h"
#include "settings/settings.h"
#include "visual/parameters.h"

namespace {

void warn(const QSettings& file, const QString& key, const QVariant& value, const QString& fallback)
{
    qWarning().noquote() << QString("%1: bad value \"%2\" for %3; using %4")
                                .arg(file.fileName(), value.toString(), key, fallback);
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

void choose_preset(MainWindow& w, int preset)
{
    switch (preset) {
    case 1: w.interaction_menu_toggle_preset_1(nullptr); break;
    case 2: w.interaction_menu_toggle_preset_2(nullptr); break;
    case 3: w.interaction_menu_toggle_preset_3(nullptr); break;
    default: break;
    }
}

void choose_colour_preset(MainWindow& w, int preset)
{
    switch (preset) {
    case 1: w.interaction_menu_toggle_color_preset_1(nullptr); break;
    case 2: w.interaction_menu_toggle_color_preset_2(nullptr); break;
    case 3: w.interaction_menu_toggle_color_preset_3(nullptr); break;
    default: break;
    }
}

}

void StoredSettings::load(MainWindow& w, QSettings& file)
{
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
