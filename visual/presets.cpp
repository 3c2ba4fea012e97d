#include "app/mainwindow.h"
#include "menu/buttonmarks.h"

#include <QGraphicsRectItem>

namespace {

// One parameter preset: every field of the visual parameter record, in record
// order. The peaks are state, so every preset starts them again from 0.
struct ParameterPreset {
    double bass_peak;
    double bass_circle_radius;
    double bass_segments_radius_min;
    double bass_segments_radius_amplifier;
    int bass_segments;
    int kick_segment;
    double kick_circle_radius;
    double bass_amplifier;
    double kick_amplifier;
    double bass_treshold;
    double kick_treshold;
    double guitar_peak;
    double guitar_circle_radius;
    double guitar_segments_radius_min;
    double guitar_segments_radius_amplifier;
    int guitar_segments;
    double guitar_amplifier;
    double guitar_treshold;
    int guitar_first_bin;
    double high_peak;
    double high_circle_radius;
    double high_segments_radius_min;
    double high_segments_radius_amplifier;
    int high_segments;
    double high_amplifier;
    double high_treshold;
    int high_first_bin;
};

// The segment counts and first bins equal the defaults in every preset: the
// rings are built once from the counts, and the bins must stay inside the
// spectrum.
const ParameterPreset parameter_presets[3] = {
    {0.0, 71.0, 4.0, 50.0, 100, 17, 15.0, 3.0, 5.0, 0.0, 0.06,
     0.0, 220.0, 1.5, 400.0, 300, -3.0, 0.0001, 150,
     0.0, 40.0, 2.0, 500.0, 300, 0.0, 0.0, 900},
    // Swaps the bass and guitar rings: bass outside, guitar inside.
    {0.0, 240.0, 7.0, 50.0, 100, 17, 15.0, -2.0, 5.0, 0.0, 0.06,
     0.0, 120.0, 0.5, 800.0, 300, 16.0, 0.0001, 150,
     0.0, 40.0, 2.0, 500.0, 300, -110.0, 0.0, 900},
    {0.0, 120.0, 7.0, 50.0, 100, 17, 15.0, 0.0, 5.0, 0.0, 0.06,
     0.0, 240.0, 0.5, 800.0, 300, 0.0, 0.0001, 150,
     0.0, 40.0, 2.0, 500.0, 300, 500.0, 0.0, 900},
};

void apply_parameter_preset(MainWindow& w, const ParameterPreset& p)
{
    w.bass_peak = p.bass_peak;
    w.bass_circle_radius = p.bass_circle_radius;
    w.bass_segments_radius_min = p.bass_segments_radius_min;
    w.bass_segments_radius_amplifier = p.bass_segments_radius_amplifier;
    w.bass_segments = p.bass_segments;
    w.kick_segment = p.kick_segment;
    w.kick_circle_radius = p.kick_circle_radius;
    w.bass_amplifier = p.bass_amplifier;
    w.kick_amplifier = p.kick_amplifier;
    w.bass_treshold = p.bass_treshold;
    w.kick_treshold = p.kick_treshold;
    w.guitar_peak = p.guitar_peak;
    w.guitar_circle_radius = p.guitar_circle_radius;
    w.guitar_segments_radius_min = p.guitar_segments_radius_min;
    w.guitar_segments_radius_amplifier = p.guitar_segments_radius_amplifier;
    w.guitar_segments = p.guitar_segments;
    w.guitar_amplifier = p.guitar_amplifier;
    w.guitar_treshold = p.guitar_treshold;
    w.guitar_first_bin = p.guitar_first_bin;
    w.high_peak = p.high_peak;
    w.high_circle_radius = p.high_circle_radius;
    w.high_segments_radius_min = p.high_segments_radius_min;
    w.high_segments_radius_amplifier = p.high_segments_radius_amplifier;
    w.high_segments = p.high_segments;
    w.high_amplifier = p.high_amplifier;
    w.high_treshold = p.high_treshold;
    w.high_first_bin = p.high_first_bin;
}

void toggle_preset(MainWindow& w, int n)
{
    if (w.preset == n) {
        w.preset = 0;
        w.mark_preset_button(0);
        w.reset_visual_parameters();
    } else {
        w.preset = n;
        w.mark_preset_button(n);
        apply_parameter_preset(w, parameter_presets[n - 1]);
    }
}

}

// The marks only show while the menu is open; with the menu closed the
// buttons keep whatever outline they had.
void MainWindow::mark_preset_button(int p)
{
    if (edit_mode)
        mark_one_of_three(preset_button_1, preset_button_2, preset_button_3, p);
}

void MainWindow::interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent*)
{
    toggle_preset(*this, 1);
}

void MainWindow::interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent*)
{
    toggle_preset(*this, 2);
}

void MainWindow::interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent*)
{
    toggle_preset(*this, 3);
}
