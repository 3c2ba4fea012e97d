/*
 * Forwards each value the settings window emits to the MainWindow slot of the same name minus the
 * _signal suffix, one connection per bass, guitar and kick parameter.
 */
#include "app/mainwindow.h"
#include "settings/settings.h"

void MainWindow::connect_settings(Settings* window)
{
    // String-based SIGNAL/SLOT connections are matched by name and argument type only at run time,
    // where a mismatch gives a warning and no connection, so renaming a signal or slot means
    // renaming it here too.
    connect(window, SIGNAL(set_bass_amplifier_signal(qreal)), this, SLOT(set_bass_amplifier(qreal)));
    connect(window, SIGNAL(set_bass_circle_radius_signal(qreal)), this, SLOT(set_bass_circle_radius(qreal)));
    connect(window, SIGNAL(set_bass_segments_radius_min_signal(qreal)), this,
            SLOT(set_bass_segments_radius_min(qreal)));
    connect(window, SIGNAL(set_bass_segments_radius_amplifier_signal(qreal)), this,
            SLOT(set_bass_segments_radius_amplifier(qreal)));
    connect(window, SIGNAL(set_bass_treshold_signal(qreal)), this, SLOT(set_bass_treshold(qreal)));
    connect(window, SIGNAL(set_guitar_amplifier_signal(qreal)), this, SLOT(set_guitar_amplifier(qreal)));
    connect(window, SIGNAL(set_guitar_circle_radius_signal(qreal)), this, SLOT(set_guitar_circle_radius(qreal)));
    connect(window, SIGNAL(set_guitar_segments_radius_min_signal(qreal)), this,
            SLOT(set_guitar_segments_radius_min(qreal)));
    connect(window, SIGNAL(set_guitar_segments_radius_amplifier_signal(qreal)), this,
            SLOT(set_guitar_segments_radius_amplifier(qreal)));
    connect(window, SIGNAL(set_guitar_treshold_signal(qreal)), this, SLOT(set_guitar_treshold(qreal)));
    connect(window, SIGNAL(set_kick_amplifier_signal(qreal)), this, SLOT(set_kick_amplifier(qreal)));
    // The only int parameter: signal and slot must both keep int to match.
    connect(window, SIGNAL(set_kick_segment_signal(int)), this, SLOT(set_kick_segment(int)));
    connect(window, SIGNAL(set_kick_treshold_signal(qreal)), this, SLOT(set_kick_treshold(qreal)));
}
