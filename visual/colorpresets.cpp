/*
 * Empty bodies for MainWindow's colour reset, preset-button mark and three preset toggles: calling
 * any does nothing.
 */
#include "app/mainwindow.h"

void MainWindow::reset_colors() {}
void MainWindow::mark_color_preset_button(int) {}
void MainWindow::interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent*) {}
