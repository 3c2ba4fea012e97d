#include "app/mainwindow.h"
#include "menu/buttonmarks.h"

#include <QGraphicsRectItem>
#include <QGraphicsTextItem>

#include "app/keys.h"
#include "menu/qgraphicsitemtouch.h"

namespace {

// The ten buttons the menu shows; the key table gives their tooltips.
QGraphicsRectItem* MainWindow::*const menu_buttons[] = {
    &MainWindow::preset_button_1,       &MainWindow::preset_button_2,
    &MainWindow::preset_button_3,       &MainWindow::color_preset_button_1,
    &MainWindow::color_preset_button_2, &MainWindow::color_preset_button_3,
    &MainWindow::fullscreen_button,     &MainWindow::open_button,
    &MainWindow::play_button,           &MainWindow::stop_button};

// Tooltips only while the buttons can be seen: hidden, they would pop up
// over an empty picture.
void show_button_tooltips(MainWindow& w, bool shown)
{
    for (QGraphicsRectItem* MainWindow::*button : menu_buttons)
        (w.*button)->setToolTip(shown ? key_tooltip(button) : QString());
}

}

void MainWindow::mark_menu_button(QGraphicsRectItem* button, bool on)
{
    mark_button(button, on);
    repaint_with_next_frame(button);
}

void MainWindow::interaction_menu_highlight_on()
{
    edit_button_touch->setParentOpacity(0.8);
    fps_text->setOpacity(0.8);
    repaint_with_next_frame(edit_button);
    repaint_with_next_frame(fps_text);
}

void MainWindow::interaction_menu_highlight_off()
{
    // The open menu keeps its button bright wherever the pointer goes.
    if (edit_mode)
        return;
    edit_button_touch->setParentOpacity(0.1);
    fps_text->setOpacity(0.1);
    repaint_with_next_frame(edit_button);
    repaint_with_next_frame(fps_text);
}

void MainWindow::interaction_menu_edit_toggle()
{
    const QList<QGraphicsItemTouch*> buttons = {preset_button_1_touch,       preset_button_2_touch,
                                                preset_button_3_touch,       color_preset_button_1_touch,
                                                color_preset_button_2_touch, color_preset_button_3_touch,
                                                fullscreen_button_touch,     open_button_touch,
                                                play_button_touch,           stop_button_touch};

    if (edit_mode) {
        // The edit button keeps its brightness: it dims when the pointer leaves it.
        edit_mode = false;
        mark_menu_button(edit_button, false);
        for (QGraphicsItemTouch* button : buttons) {
            button->setParentOpacity(0.0);
            repaint_with_next_frame(button);
        }
        show_button_tooltips(*this, false);
    } else {
        edit_mode = true;
        mark_menu_button(edit_button, true);
        edit_button_touch->setParentOpacity(0.8);
        fps_text->setOpacity(0.8);
        repaint_with_next_frame(edit_button);
        repaint_with_next_frame(fps_text);
        for (QGraphicsItemTouch* button : buttons) {
            button->setParentOpacity(0.8);
            repaint_with_next_frame(button);
        }
        show_button_tooltips(*this, true);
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
        mark_menu_button(fullscreen_button, true);
    } else {
        showNormal();
        fullscreen = false;
        mark_menu_button(fullscreen_button, false);
    }
    apply_look();
    emit fullscreen_changed();
}
