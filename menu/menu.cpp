#include "app/mainwindow.h"

#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QPen>

#include "menu/qgraphicsitemtouch.h"

namespace {
const QColor black_mark(0, 0, 0, 255);
const QColor grey_mark(120, 120, 120, 255);
}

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
        edit_button->setPen(QPen(grey_mark));
        for (QGraphicsItemTouch* button : buttons)
            button->setParentOpacity(0.0);
    } else {
        edit_mode = true;
        edit_button->setPen(QPen(black_mark));
        edit_button_touch->setParentOpacity(0.8);
        fps_text->setOpacity(0.8);
        for (QGraphicsItemTouch* button : buttons)
            button->setParentOpacity(0.8);
    }
}

void MainWindow::interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*)
{
    if (!edit_mode)
        return;
    // Our own record of the state: a change made by the window system does not
    // update it, and the next press toggles from what we recorded.
    if (!fullscreen) {
        showFullScreen();
        fullscreen = true;
        fullscreen_button->setPen(QPen(black_mark));
    } else {
        showNormal();
        fullscreen = false;
        fullscreen_button->setPen(QPen(grey_mark));
    }
}
