#include "visual/parameters.h"

#include "app/mainwindow.h"

#include <cmath>
#include <cstring>
#include <limits>

#define REAL(member, state) {#member, VisualParameter::Type::Real, &MainWindow::member, nullptr, state}
#define INTEGER(member) {#member, VisualParameter::Type::Integer, nullptr, &MainWindow::member, false}

const std::array<VisualParameter, visual_parameter_count> visual_parameters = {{
    REAL(bass_peak, true),
    REAL(bass_circle_radius, false),
    REAL(bass_segments_radius_min, false),
    REAL(bass_segments_radius_amplifier, false),
    INTEGER(bass_segments),
    INTEGER(kick_segment),
    REAL(kick_circle_radius, false),
    REAL(bass_amplifier, false),
    REAL(kick_amplifier, false),
    REAL(bass_treshold, false),
    REAL(kick_treshold, false),
    REAL(guitar_peak, true),
    REAL(guitar_circle_radius, false),
    REAL(guitar_segments_radius_min, false),
    REAL(guitar_segments_radius_amplifier, false),
    INTEGER(guitar_segments),
    REAL(guitar_amplifier, false),
    REAL(guitar_treshold, false),
    INTEGER(guitar_first_bin),
    REAL(high_peak, true),
    REAL(high_circle_radius, false),
    REAL(high_segments_radius_min, false),
    REAL(high_segments_radius_amplifier, false),
    INTEGER(high_segments),
    REAL(high_amplifier, false),
    REAL(high_treshold, false),
    INTEGER(high_first_bin),
}};

#undef REAL
#undef INTEGER

const VisualParameterValues visual_parameter_defaults = {
    0.0, 120.0, 6.0, 2.0, 100, 17, 15.0, 6.0, 5.0, 0.0, 0.06,
    0.0, 240.0, 4.0, 2.0, 300, 15.0, 0.0001, 150,
    0.0, 40.0, 1.0, 2.0, 300, 120.0, 0.0001, 900};

double VisualParameter::get(const MainWindow& w) const
{
    return type == Type::Real ? w.*real : double(w.*integer);
}

bool VisualParameter::set(MainWindow& w, double value) const
{
    if (!std::isfinite(value))
        return false;
    if (type == Type::Real) {
        w.*real = value;
        return true;
    }
    if (value != std::trunc(value) || value < std::numeric_limits<int>::min()
        || value > std::numeric_limits<int>::max())
        return false;
    w.*integer = int(value);
    return true;
}

const VisualParameter* find_visual_parameter(const char* name)
{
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
    for (std::size_t i = 0; i < visual_parameter_count; ++i)
        visual_parameters[i].set(w, values[i]);
}

void MainWindow::reset_visual_parameters()
{
    write_visual_parameters(*this, visual_parameter_defaults);
}

// The setters store their value as given: the settings window bounds what it
// sends, and a negative amplifier is a legitimate (contracting) effect.
void MainWindow::set_bass_circle_radius(qreal circle_radius)
{
    bass_circle_radius = circle_radius;
}

void MainWindow::set_bass_segments_radius_min(qreal segments_radius_min)
{
    bass_segments_radius_min = segments_radius_min;
}

void MainWindow::set_bass_segments_radius_amplifier(qreal segments_radius_amplifier)
{
    bass_segments_radius_amplifier = segments_radius_amplifier;
}

// Callers keep the bin inside the spectrum (0 to 4095).
void MainWindow::set_kick_segment(int segment)
{
    kick_segment = segment;
}

// Kept for the settings form; no drawing reads it.
void MainWindow::set_kick_circle_radius(qreal circle_radius)
{
    kick_circle_radius = circle_radius;
}

void MainWindow::set_bass_amplifier(qreal amplifier)
{
    bass_amplifier = amplifier;
}

void MainWindow::set_kick_amplifier(qreal amplifier)
{
    kick_amplifier = amplifier;
}

void MainWindow::set_bass_treshold(qreal treshold)
{
    bass_treshold = treshold;
}

void MainWindow::set_kick_treshold(qreal treshold)
{
    kick_treshold = treshold;
}

void MainWindow::set_guitar_circle_radius(qreal circle_radius)
{
    guitar_circle_radius = circle_radius;
}

void MainWindow::set_guitar_segments_radius_min(qreal segments_radius_min)
{
    guitar_segments_radius_min = segments_radius_min;
}

void MainWindow::set_guitar_segments_radius_amplifier(qreal segments_radius_amplifier)
{
    guitar_segments_radius_amplifier = segments_radius_amplifier;
}

void MainWindow::set_guitar_amplifier(qreal amplifier)
{
    guitar_amplifier = amplifier;
}

void MainWindow::set_guitar_treshold(qreal treshold)
{
    guitar_treshold = treshold;
}
