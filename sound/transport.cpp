/*
 * Empty bodies for the window's open, play and stop handlers; each call returns without doing
 * anything.
 */
#include "app/mainwindow.h"

void MainWindow::open_file() {}
void MainWindow::interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent*) {}
void MainWindow::play_song() {}
void MainWindow::play_file(QString) {}
void MainWindow::interaction_menu_play_pressed(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_stop_pressed(QGraphicsSceneMouseEvent*) {}
