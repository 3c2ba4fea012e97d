#include "app/mainwindow.h"
#include "menu/buttonmarks.h"

#include <QGraphicsRectItem>
#include <QGraphicsTextItem>

#include "menu/qgraphicsitemtouch.h"

void MainWindow::interaction_menu_highlight_on()
{
    edit_button_touch->setParentOpacity(0.8);
    fps_text->setOpacity(0.8);
}

void MainWindow::interaction_menu_highlight_off()
{
    // The open menu keeps its button bright wherever the pointer goes.
    if (edit_mode)
        return;
    edit_button_touch->setParentOpacity(0.1);
    fps_text->setOpacity(0.1);
}

void MainWindow::interaction_menu_edit_toggle()
{
    const QList<QGraphicsItemTouch*> buttons = {
        preset_button_1_touch, preset_button_2_touch, preset_button_3_touch,
        color_preset_button_1_touch, color_preset_button_2_touch, color_preset_button_3_touch,
        fullscreen_button_touch, open_button_touch, play_button_touch, stop_button_touch};

    if (edit_mode) {
        // The edit button keeps its brightness: it dims when the pointer leaves it.
        edit_mode = false;
        mark_button(edit_button, false);
        for (QGraphicsItemTouch* button : buttons)
            button->setParentOpacity(0.0);
    } else {
        edit_mode = true;
        mark_button(edit_button, true);
        edit_button_touch->setParentOpacity(0.8);
        fps_text->setOpacity(0.8);
        for (QGraphicsItemTouch* button : buttons)
            button->setParentOpacity(0.8);
    }
}

void MainWindow::interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*)
{
    if (edit_mode)
        toggle_fullscreen();
}

void MainWindow::leave_fullscreen()
{
    if (fullscreen)
        toggle_fullscreen();
}

void MainWindow::toggle_fullscreen()
{
    // Our own record of the state: a change made by the window system does not
    // update it, and the next press toggles from what we recorded.
    if (!fullscreen) {
        showFullScreen();
        fullscreen = true;
        mark_button(fullscreen_button, true);
    } else {
        showNormal();
        fullscreen = false;
        mark_button(fullscreen_button, false);
    }
    apply_look();
}
