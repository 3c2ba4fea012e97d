#include "app/mainwindow.h"

void MainWindow::reset_visual_parameters()
{
    bass_peak = 0.0;
    bass_circle_radius = 120.0;
    bass_segments_radius_min = 6.0;
    bass_segments_radius_amplifier = 2.0;
    bass_segments = 100;
    kick_segment = 17;
    kick_circle_radius = 15.0;
    bass_amplifier = 6.0;
    kick_amplifier = 5.0;
    bass_treshold = 0.0;
    kick_treshold = 0.06;

    guitar_peak = 0.0;
    guitar_circle_radius = 240.0;
    guitar_segments_radius_min = 4.0;
    guitar_segments_radius_amplifier = 2.0;
    guitar_segments = 300;
    guitar_amplifier = 15.0;
    guitar_treshold = 0.0001;
    guitar_first_bin = 150;

    high_peak = 0.0;
    high_circle_radius = 40.0;
    high_segments_radius_min = 1.0;
    high_segments_radius_amplifier = 2.0;
    high_segments = 300;
    high_amplifier = 120.0;
    high_treshold = 0.0001;
    high_first_bin = 900;
}

// The setters store their value as given: the settings window bounds what it
// sends, and a negative amplifier is a legitimate (contracting) effect.
void MainWindow::set_bass_circle_radius(qreal circle_radius)
{
    bass_circle_radius = circle_radius;
}

void MainWindow::set_bass_segments_radius_min(qreal segments_radius_min)
{
    bass_segments_radius_min = segments_radius_min;
}

void MainWindow::set_bass_segments_radius_amplifier(qreal segments_radius_amplifier)
{
    bass_segments_radius_amplifier = segments_radius_amplifier;
}

// Callers keep the bin inside the spectrum (0 to 4095).
void MainWindow::set_kick_segment(int segment)
{
    kick_segment = segment;
}

// Kept for the settings form; no drawing reads it.
void MainWindow::set_kick_circle_radius(qreal circle_radius)
{
    kick_circle_radius = circle_radius;
}

void MainWindow::set_bass_amplifier(qreal amplifier)
{
    bass_amplifier = amplifier;
}

void MainWindow::set_kick_amplifier(qreal amplifier)
{
    kick_amplifier = amplifier;
}

void MainWindow::set_bass_treshold(qreal treshold)
{
    bass_treshold = treshold;
}

void MainWindow::set_kick_treshold(qreal treshold)
{
    kick_treshold = treshold;
}

void MainWindow::set_guitar_circle_radius(qreal circle_radius)
{
    guitar_circle_radius = circle_radius;
}

void MainWindow::set_guitar_segments_radius_min(qreal segments_radius_min)
{
    guitar_segments_radius_min = segments_radius_min;
}

void MainWindow::set_guitar_segments_radius_amplifier(qreal segments_radius_amplifier)
{
    guitar_segments_radius_amplifier = segments_radius_amplifier;
}

void MainWindow::set_guitar_amplifier(qreal amplifier)
{
    guitar_amplifier = amplifier;
}

void MainWindow::set_guitar_treshold(qreal treshold)
{
    guitar_treshold = treshold;
}
