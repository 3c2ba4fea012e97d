#include "app/mainwindow.h"

void MainWindow::mark_preset_button(int) {}
void MainWindow::interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent*) {}
