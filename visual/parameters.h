#ifndef VELORA_VISUAL_PARAMETERS_H
#define VELORA_VISUAL_PARAMETERS_H

#include <array>
#include <cstddef>
#include <initializer_list>

class MainWindow;

// One field of the visual parameter record: the public members of MainWindow
// that shape the three rings. The table below is the record's one
// description; the reset, the presets, stored settings and the tests'
// snapshots go through it instead of naming the members again.
struct VisualParameter {
    enum class Type { Real, Integer };

    const char* name; // the member's name
    Type type;
    double MainWindow::*real; // the member when type is Real, else null
    int MainWindow::*integer; // the member when type is Integer, else null
    // The frames write it (the band peaks): running state, not a setting.
    bool state;
    // What the reset writes.
    double default_value;

    double get(const MainWindow& w) const;
    // Whether the field's type holds value: anything finite, and for an
    // Integer field a whole number inside int.
    bool holds(double value) const;
    // Stores value with the field's type. Refuses (returns false, changes
    // nothing) a value the type cannot hold.
    bool set(MainWindow& w, double value) const;
};

constexpr std::size_t visual_parameter_count = 27;

// A value for every field, in the table's order; ints widen exactly.
using VisualParameterValues = std::array<double, visual_parameter_count>;

// In the order of the members in MainWindow.
extern const std::array<VisualParameter, visual_parameter_count> visual_parameters;

// What the reset writes: each field's default_value.
extern const VisualParameterValues visual_parameter_defaults;

// A field by name, and the value it takes.
struct VisualParameterChange {
    const char* name;
    double value;
};

// The defaults with the named fields changed. A name that is no field, or a
// value its field cannot hold, is a fault in the caller's list: the program
// ends with a message naming it.
VisualParameterValues visual_parameters_changed(std::initializer_list<VisualParameterChange> changes);

// Null for a name that is not a field.
const VisualParameter* find_visual_parameter(const char* name);

VisualParameterValues read_visual_parameters(const MainWindow& w);
// Every value must fit its field (whole numbers for the Integer ones).
void write_visual_parameters(MainWindow& w, const VisualParameterValues& values);

#endif
