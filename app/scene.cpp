#include "app/mainwindow.h"

#include <QGraphicsScene>

// Placeholder until the scene is composed.
void MainWindow::compose_scene()
{
    scene = new QGraphicsScene();
    frame_clock.start();
    last_frame_time = read_frame_clock();
    frame_time = read_frame_clock();
    spectrum = new float[spectrum_size];
    for (int i = 0; i < spectrum_size; ++i)
        spectrum[i] = 0.0f;
}

void MainWindow::build_ring(QList<QGraphicsEllipseItem*>&, int, double) {}

void MainWindow::connect_overlays() {}
