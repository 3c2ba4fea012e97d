#include "app/mainwindow.h"
#include "menu/buttonmarks.h"
#include "visual/parameters.h"

#include <QGraphicsRectItem>

namespace {

// A row of the visual parameter table per preset. The peaks are state, so
// every preset starts them again from 0. The segment counts and first bins
// equal the defaults in every preset: the rings are built once from the
// counts, and the bins must stay inside the spectrum.
const VisualParameterValues parameter_presets[3] = {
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
