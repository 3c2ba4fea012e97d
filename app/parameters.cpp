// The reset and the setters of the visual parameters.
#include "app/mainwindow.h"

#include "visual/parameters.h"

void MainWindow::reset_visual_parameters()
{
    write_visual_parameters(*this, visual_parameter_defaults);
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
