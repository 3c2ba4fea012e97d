/*
 * Gives MainWindow a draw_animation that does nothing when called.
 */
#include "app/mainwindow.h"

void MainWindow::draw_animation() {}
