#include "app/mainwindow.h"
#include "app/picturemessage.h"
#include "menu/buttonmarks.h"
#include "visual/parameters.h"

#include <QGraphicsRectItem>

namespace {

// Each preset changes the ring shapes and amplifiers only. The peaks are
// state, so every preset starts them again from 0; the segment counts and
// first bins stay: the rings are built once from the counts, and the bins
// must stay inside the spectrum.
const VisualParameterValues parameter_presets[3] = {
    visual_parameters_changed({
        {"bass_circle_radius", 71.0},
        {"bass_segments_radius_min", 4.0},
        {"bass_segments_radius_amplifier", 50.0},
        {"bass_amplifier", 3.0},
        {"guitar_circle_radius", 220.0},
        {"guitar_segments_radius_min", 1.5},
        {"guitar_segments_radius_amplifier", 400.0},
        {"guitar_amplifier", -3.0},
        {"high_segments_radius_min", 2.0},
        {"high_segments_radius_amplifier", 500.0},
        {"high_amplifier", 0.0},
        {"high_treshold", 0.0},
    }),
    // Swaps the bass and guitar rings: bass outside, guitar inside.
    visual_parameters_changed({
        {"bass_circle_radius", 240.0},
        {"bass_segments_radius_min", 7.0},
        {"bass_segments_radius_amplifier", 50.0},
        {"bass_amplifier", -2.0},
        {"guitar_circle_radius", 120.0},
        {"guitar_segments_radius_min", 0.5},
        {"guitar_segments_radius_amplifier", 800.0},
        {"guitar_amplifier", 16.0},
        {"high_segments_radius_min", 2.0},
        {"high_segments_radius_amplifier", 500.0},
        {"high_amplifier", -110.0},
        {"high_treshold", 0.0},
    }),
    visual_parameters_changed({
        {"bass_segments_radius_min", 7.0},
        {"bass_segments_radius_amplifier", 50.0},
        {"bass_amplifier", 0.0},
        {"guitar_segments_radius_min", 0.5},
        {"guitar_segments_radius_amplifier", 800.0},
        {"guitar_amplifier", 0.0},
        {"high_segments_radius_min", 2.0},
        {"high_segments_radius_amplifier", 500.0},
        {"high_amplifier", 500.0},
        {"high_treshold", 0.0},
    }),
};

void toggle_preset(MainWindow& w, int n)
{
    if (w.preset == n) {
        w.preset = 0;
        w.mark_preset_button(0);
        w.reset_visual_parameters();
    } else {
        w.preset = n;
        w.mark_preset_button(n);
        write_visual_parameters(w, parameter_presets[n - 1]);
    }
    w.show_parameters_in_settings();
    w.picture_message->show_text(w.preset ? QString("Preset %1").arg(w.preset) : QString("Preset off"));
}

}

// The marks only show while the menu is open; with the menu closed the
// buttons keep whatever outline they had.
void MainWindow::mark_preset_button(int p)
{
    if (!edit_mode)
        return;
    mark_one_of_three(preset_button_1, preset_button_2, preset_button_3, p);
    for (QGraphicsRectItem* button : {preset_button_1, preset_button_2, preset_button_3})
        repaint_with_next_frame(button);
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
