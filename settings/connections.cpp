/*
 * Gives MainWindow::connect_settings an empty body, so it connects nothing.
 */
#include "app/mainwindow.h"
#include "settings/settings.h"

void MainWindow::connect_settings(Settings*) {}
