/*
 * Declares the visual parameter table as member pointers into MainWindow, one row per field, and
 * derives the defaults from it at compile time. get and set turn the fields into doubles and back,
 * checking with holds that an Integer field only takes a whole number inside int.
 * read_visual_parameters and write_visual_parameters walk the table in order, so the array's index
 * i always means the table's row i. visual_parameters_changed builds preset rows from the defaults
 * by field name.
 */
#include "visual/parameters.h"

#include "app/mainwindow.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <QtGlobal>

// Fills a row in VisualParameter's field order: the stringized member as name, the type, the
// double pointer or null, the int pointer or null, the state flag and the default.
#define REAL(member, default_value)                                                                                    \
    {                                                                                                                  \
#member, VisualParameter::Type::Real, &MainWindow::member, nullptr, false, default_value                       \
    }
#define INTEGER(member, default_value)                                                                                 \
    {                                                                                                                  \
#member, VisualParameter::Type::Integer, nullptr, &MainWindow::member, false, default_value                    \
    }
// A peak is a Real row marked as state, with default 0.
#define PEAK(member)                                                                                                   \
    {                                                                                                                  \
#member, VisualParameter::Type::Real, &MainWindow::member, nullptr, true, 0.0                                  \
    }

// Constant-initialised, as are the defaults below: other files' statics
// (the presets) read both before main.
constexpr std::array<VisualParameter, visual_parameter_count> visual_parameters = {{
    PEAK(bass_peak),
    REAL(bass_circle_radius, 120.0),
    REAL(bass_segments_radius_min, 6.0),
    REAL(bass_segments_radius_amplifier, 2.0),
    INTEGER(bass_segments, 100),
    INTEGER(kick_segment, 17),
    REAL(kick_circle_radius, 15.0),
    REAL(bass_amplifier, 6.0),
    REAL(kick_amplifier, 5.0),
    REAL(bass_treshold, 0.0),
    REAL(kick_treshold, 0.06),
    PEAK(guitar_peak),
    REAL(guitar_circle_radius, 240.0),
    REAL(guitar_segments_radius_min, 4.0),
    REAL(guitar_segments_radius_amplifier, 2.0),
    INTEGER(guitar_segments, 300),
    REAL(guitar_amplifier, 15.0),
    REAL(guitar_treshold, 0.0001),
    INTEGER(guitar_first_bin, 150),
    PEAK(high_peak),
    REAL(high_circle_radius, 40.0),
    REAL(high_segments_radius_min, 1.0),
    REAL(high_segments_radius_amplifier, 2.0),
    INTEGER(high_segments, 300),
    REAL(high_amplifier, 120.0),
    REAL(high_treshold, 0.0001),
    INTEGER(high_first_bin, 900),
}};

#undef REAL
#undef INTEGER
#undef PEAK

namespace {

// Copies each row's default_value by index; Integer defaults such as 100 become 100.0 exactly.
constexpr VisualParameterValues defaults_of(const std::array<VisualParameter, visual_parameter_count>& table)
{
    VisualParameterValues values{};
    for (std::size_t i = 0; i < visual_parameter_count; ++i)
        values[i] = table[i].default_value;
    return values;
}

}

constexpr VisualParameterValues visual_parameter_defaults = defaults_of(visual_parameters);

VisualParameterValues visual_parameters_changed(std::initializer_list<VisualParameterChange> changes)
{
    VisualParameterValues values = visual_parameter_defaults;
    for (const VisualParameterChange& change : changes) {
        const VisualParameter* parameter = find_visual_parameter(change.name);
        // qFatal does not return, so an unknown name never reaches the index below.
        if (!parameter)
            qFatal("No visual parameter is named %s", change.name);
        if (!parameter->holds(change.value))
            qFatal("The visual parameter %s cannot hold %g", change.name, change.value);
        // find_visual_parameter returns a pointer into visual_parameters, so its distance from the
        // start is the row; for example "kick_segment" is row 5.
        values[std::size_t(parameter - visual_parameters.data())] = change.value;
    }
    return values;
}

double VisualParameter::get(const MainWindow& w) const
{
    // An int widens to double exactly, so reading and writing back gives the same value.
    return type == Type::Real ? w.*real : double(w.*integer);
}

bool VisualParameter::holds(double value) const
{
    // NaN and the infinities are refused for both types before any comparison with int's range.
    if (!std::isfinite(value))
        return false;
    // For an Integer field, 17.0 passes, while 17.5 fails the trunc test and 3e9 fails the range
    // test.
    return type == Type::Real
           || (value == std::trunc(value) && value >= std::numeric_limits<int>::min()
               && value <= std::numeric_limits<int>::max());
}

bool VisualParameter::set(MainWindow& w, double value) const
{
    if (!holds(value))
        return false;
    if (type == Type::Real)
        w.*real = value;
    else
        w.*integer = int(value);
    return true;
}

const VisualParameter* find_visual_parameter(const char* name)
{
    // Linear strcmp over the names; the first match wins.
    for (const VisualParameter& p : visual_parameters)
        if (std::strcmp(p.name, name) == 0)
            return &p;
    return nullptr;
}

VisualParameterValues read_visual_parameters(const MainWindow& w)
{
    VisualParameterValues values;
    for (std::size_t i = 0; i < visual_parameter_count; ++i)
        values[i] = visual_parameters[i].get(w);
    return values;
}

void write_visual_parameters(MainWindow& w, const VisualParameterValues& values)
{
    // set's result is dropped: a value that does not fit leaves its member as it was, and the
    // other members are still written.
    for (std::size_t i = 0; i < visual_parameter_count; ++i)
        visual_parameters[i].set(w, values[i]);
}
