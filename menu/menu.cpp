#include "app/mainwindow.h"

void MainWindow::interaction_menu_highlight_on() {}
void MainWindow::interaction_menu_highlight_off() {}
void MainWindow::interaction_menu_edit_toggle() {}
void MainWindow::interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*) {}
