#include "settings/settings.h"

#include <QDoubleSpinBox>
#include <QLayout>
#include <QScreen>
#include <QSpinBox>

#include "settings/settingsform.h"

Settings::Settings(QWidget* parent) : QWidget(parent), ui(new SettingsForm)
{
    // The form sets its initial values before these connections exist, so
    // they are never relayed: the receiver keeps its own start values.
    ui->setupUi(this);

    connect(ui->bass_radius, SIGNAL(valueChanged(double)),
            this, SLOT(set_bass_circle_radius_slot(double)));
    connect(ui->bass_segment_radius, SIGNAL(valueChanged(double)),
            this, SLOT(set_bass_segments_radius_min_slot(double)));
    connect(ui->bass_segment_radius_amplifier, SIGNAL(valueChanged(double)),
            this, SLOT(set_bass_segments_radius_amplifier_slot(double)));
    connect(ui->kick_segment, SIGNAL(valueChanged(int)),
            this, SLOT(set_kick_segment_slot(int)));
    connect(ui->bass_amplifier, SIGNAL(valueChanged(double)),
            this, SLOT(set_bass_amplifier_slot(double)));
    connect(ui->kick_amplifier, SIGNAL(valueChanged(double)),
            this, SLOT(set_kick_amplifier_slot(double)));
    connect(ui->bass_treshold, SIGNAL(valueChanged(double)),
            this, SLOT(set_bass_treshold_slot(double)));
    connect(ui->kick_treshold, SIGNAL(valueChanged(double)),
            this, SLOT(set_kick_treshold_slot(double)));
    connect(ui->guitar_radius, SIGNAL(valueChanged(double)),
            this, SLOT(set_guitar_circle_radius_slot(double)));
    connect(ui->guitar_segment_radius, SIGNAL(valueChanged(double)),
            this, SLOT(set_guitar_segments_radius_min_slot(double)));
    connect(ui->guitar_segment_radius_amplifier, SIGNAL(valueChanged(double)),
            this, SLOT(set_guitar_segments_radius_amplifier_slot(double)));
    connect(ui->guitar_amplifier, SIGNAL(valueChanged(double)),
            this, SLOT(set_guitar_amplifier_slot(double)));
    connect(ui->guitar_treshold, SIGNAL(valueChanged(double)),
            this, SLOT(set_guitar_treshold_slot(double)));

    // A companion of the main window: closing it must not keep the program
    // alive, nor must its being open keep the program alive once the main
    // window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
}

Settings::~Settings()
{
    delete ui;
}

void Settings::show_beside(const QWidget* window)
{
    // A small gap, since a window manager may add its frame to the main
    // window only after this runs.
    const int gap = 10;
    const QRect frame = window->frameGeometry();
    // The window grows to what its layout needs before it is first shown.
    layout()->activate();
    const int width = frameGeometry().width();

    QPoint at(frame.right() + 1 + gap, frame.top());
    // Where the screen ends on the right but there is room on the left,
    // the left keeps it beside the main window and wholly on screen.
    if (const QScreen* screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        const int left = frame.left() - gap - width;
        if (at.x() + width - 1 > area.right() && left >= area.left())
            at.setX(left);
    }
    move(at);
    show();
}

void Settings::set_bass_circle_radius_slot(double circle_radius)
{
    emit set_bass_circle_radius_signal(circle_radius);
}

void Settings::set_bass_segments_radius_min_slot(double segments_radius_min)
{
    emit set_bass_segments_radius_min_signal(segments_radius_min);
}

void Settings::set_bass_segments_radius_amplifier_slot(double segments_radius_amplifier)
{
    emit set_bass_segments_radius_amplifier_signal(segments_radius_amplifier);
}

void Settings::set_kick_segment_slot(int segment)
{
    emit set_kick_segment_signal(segment);
}

void Settings::set_kick_circle_radius_slot(double circle_radius)
{
    emit set_kick_circle_radius_signal(circle_radius);
}

void Settings::set_bass_amplifier_slot(double amplifier)
{
    emit set_bass_amplifier_signal(amplifier);
}

void Settings::set_kick_amplifier_slot(double amplifier)
{
    emit set_kick_amplifier_signal(amplifier);
}

void Settings::set_bass_treshold_slot(double treshold)
{
    emit set_bass_treshold_signal(treshold);
}

void Settings::set_kick_treshold_slot(double treshold)
{
    emit set_kick_treshold_signal(treshold);
}

void Settings::set_guitar_circle_radius_slot(double circle_radius)
{
    emit set_guitar_circle_radius_signal(circle_radius);
}

void Settings::set_guitar_segments_radius_min_slot(double segments_radius_min)
{
    emit set_guitar_segments_radius_min_signal(segments_radius_min);
}

void Settings::set_guitar_segments_radius_amplifier_slot(double segments_radius_amplifier)
{
    emit set_guitar_segments_radius_amplifier_signal(segments_radius_amplifier);
}

void Settings::set_guitar_amplifier_slot(double amplifier)
{
    emit set_guitar_amplifier_signal(amplifier);
}

void Settings::set_guitar_treshold_slot(double treshold)
{
    emit set_guitar_treshold_signal(treshold);
}
