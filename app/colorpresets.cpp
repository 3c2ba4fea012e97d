#include "app/mainwindow.h"
#include "app/picturemessage.h"
#include "menu/buttonmarks.h"

#include <QGraphicsRectItem>

namespace {

struct ColorScheme {
    QColor pen;
    QColor brush;
};

// Every scheme gives the three rings the same pen and brush. Index 0 is the
// default scheme; its pens are fainter (alpha 140) than the start-up pens
// (alpha 200, index -1), so leaving a preset does not return to the start-up
// look; Restore defaults does.
const int start_up_scheme = -1;

ColorScheme color_scheme(int n)
{
    switch (n) {
    case start_up_scheme:
        return {QColor(0, 0, 0, 200), QColor(0, 0, 0, 0)};
    case 1:
        return {QColor(255, 50, 0, 200), QColor(255, 150, 0, 20)};
    case 2:
        return {QColor(0, 255, 0, 255), QColor(0, 255, 0, 255)};
    case 3:
        return {QColor(0, 0, 255, 150), QColor(0, 0, 255, 20)};
    default:
        return {QColor(0, 0, 0, 140), QColor(0, 0, 0, 0)};
    }
}

void apply_color_scheme(MainWindow& w, const ColorScheme& scheme)
{
    w.bass_pen_color = scheme.pen;
    w.bass_brush_color = scheme.brush;
    w.guitar_pen_color = scheme.pen;
    w.guitar_brush_color = scheme.brush;
    w.high_pen_color = scheme.pen;
    w.high_brush_color = scheme.brush;
}

void toggle_color_preset(MainWindow& w, int n)
{
    if (w.color_preset == n) {
        w.color_preset = 0;
        w.mark_color_preset_button(0);
        w.reset_colors();
    } else {
        w.color_preset = n;
        w.mark_color_preset_button(n);
        apply_color_scheme(w, color_scheme(n));
    }
    w.picture_message->show_text(w.color_preset ? QString("Colour preset %1").arg(w.color_preset)
                                                : QString("Colour preset off"));
}

}

void MainWindow::reset_colors()
{
    apply_color_scheme(*this, color_scheme(0));
}

void MainWindow::start_up_colors()
{
    apply_color_scheme(*this, color_scheme(start_up_scheme));
}

// The marks only show while the menu is open; with the menu closed the
// buttons keep whatever outline they had.
void MainWindow::mark_color_preset_button(int p)
{
    if (!edit_mode)
        return;
    mark_one_of_three(color_preset_button_1, color_preset_button_2, color_preset_button_3, p);
    for (QGraphicsRectItem* button : {color_preset_button_1, color_preset_button_2, color_preset_button_3})
        repaint_with_next_frame(button);
}

void MainWindow::interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent*)
{
    toggle_color_preset(*this, 1);
}

void MainWindow::interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent*)
{
    toggle_color_preset(*this, 2);
}

void MainWindow::interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent*)
{
    toggle_color_preset(*this, 3);
}
