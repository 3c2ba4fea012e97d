#include "app/mainwindow.h"

void MainWindow::reset_visual_parameters()
{
    bass_segments = 100;
    guitar_segments = 300;
    high_segments = 300;
    guitar_first_bin = 150;
    high_first_bin = 900;
}

void MainWindow::set_bass_circle_radius(qreal) {}
void MainWindow::set_bass_segments_radius_min(qreal) {}
void MainWindow::set_bass_segments_radius_amplifier(qreal) {}
void MainWindow::set_kick_segment(int) {}
void MainWindow::set_kick_circle_radius(qreal) {}
void MainWindow::set_bass_amplifier(qreal) {}
void MainWindow::set_kick_amplifier(qreal) {}
void MainWindow::set_bass_treshold(qreal) {}
void MainWindow::set_kick_treshold(qreal) {}
void MainWindow::set_guitar_circle_radius(qreal) {}
void MainWindow::set_guitar_segments_radius_min(qreal) {}
void MainWindow::set_guitar_segments_radius_amplifier(qreal) {}
void MainWindow::set_guitar_amplifier(qreal) {}
void MainWindow::set_guitar_treshold(qreal) {}
