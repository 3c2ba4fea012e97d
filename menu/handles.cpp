/*
 * Gives the edit menu's three handles press, move and release handlers that ignore their event and
 * change no state of the window.
 */
#include "app/mainwindow.h"

void MainWindow::interaction_menu_edit_move1(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_move2(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_move3(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_press1(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_press2(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_press3(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_release1(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_release2(QGraphicsSceneMouseEvent*) {}
void MainWindow::interaction_menu_edit_release3(QGraphicsSceneMouseEvent*) {}
