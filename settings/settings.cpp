#include "settings/settings.h"

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScreen>
#include <QSpinBox>

#include <cmath>

#include "settings/livesettings.h"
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

    // Before the button, so that Tab reaches it first, as it stands left of it.
    auto* input_group = new QGroupBox(tr("Input"), this);
    input_group->setObjectName("input_group");
    auto* input_layout = new QGridLayout(input_group);
    input_box = new InputBox(input_group);
    input_box->setObjectName("input");
    // Long monitor names must not widen the window.
    input_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    input_box->setMinimumContentsLength(16);
    input_layout->addWidget(input_box, 0, 0);
    static_cast<QGridLayout*>(layout())->addWidget(input_group, 3, 0, 1, 1);
    input_box->addItem(tr("Songs"), QString());
    connect(input_box, &QComboBox::activated, this,
            [this](int index) { emit input_chosen(input_box->itemData(index).toString()); });
    connect(input_box, &InputBox::opening, this, &Settings::inputs_wanted);

    auto* restore = new QPushButton(tr("Restore defaults"), this);
    restore->setObjectName("restore_defaults");
    restore->setAutoDefault(false);
    static_cast<QGridLayout*>(layout())->addWidget(restore, 3, 1, 1, 1, Qt::AlignRight);
    connect(restore, &QPushButton::clicked, this, &Settings::restore_defaults_requested);

    // A companion of the main window: closing it must not keep the program
    // alive, nor must its being open keep the program alive once the main
    // window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
}

void InputBox::showPopup()
{
    emit opening();
    QComboBox::showPopup();
}

void Settings::show_inputs(const QStringList& devices, const QString& current)
{
    const QSignalBlocker blocker(input_box);
    input_box->clear();
    input_box->addItem(tr("Songs"), QString());
    for (const QString& device : devices)
        input_box->addItem(device, device);
    const int chosen = input_box->findData(current);
    input_box->setCurrentIndex(chosen < 0 ? 0 : chosen);
}

Settings::~Settings()
{
    delete ui;
}

void Settings::show_beside(QWidget* window)
{
    const int gap = 10;
    const QRect frame = window->frameGeometry();
    // The window grows to what its layout needs before it is first shown.
    layout()->activate();
    adjustSize();
    // Before it is shown this window has no frame of its own; the window
    // manager will give it the main window's decorations.
    const QMargins margins(window->geometry().left() - frame.left(), window->geometry().top() - frame.top(),
                           frame.right() - window->geometry().right(), frame.bottom() - window->geometry().bottom());
    const QSize size = isVisible() ? frameGeometry().size()
                                   : QSize(width() + margins.left() + margins.right(),
                                           height() + margins.top() + margins.bottom());

    const QScreen* screen = window->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(frame.topLeft(), frame.size() * 3);
    // The view is what must stay visible; the status bar may be covered.
    const QWidget* view = window->findChild<QGraphicsView*>();
    const QRect keep = view ? QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) : frame;

    // Beside, right then left; then below and above. Each kept on screen.
    const QPoint candidates[] = {
        {frame.right() + 1 + gap, frame.top()},
        {frame.left() - gap - size.width(), frame.top()},
        {frame.left(), frame.bottom() + 1 + gap},
        {frame.left(), frame.top() - gap - size.height()},
    };
    QPoint best;
    qint64 least = -1;
    qint64 least_hidden = 0;
    for (int i = 0; i < 4; ++i) {
        QPoint at = candidates[i];
        // Beside, the window may run off the screen's far edge rather than
        // cover the view; below or above, likewise off the bottom or top.
        if (i >= 2)
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() + 1 - size.width())));
        else
            at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() + 1 - size.height())));
        const QRect covered = QRect(at, size).intersected(keep);
        const qint64 overlap = covered.isEmpty() ? 0 : qint64(covered.width()) * covered.height();
        // Of the places beside that cover the view alike, the one most on screen.
        const QRect seen = QRect(at, size).intersected(area);
        const qint64 hidden = qint64(size.width()) * size.height()
                              - (seen.isEmpty() ? 0 : qint64(seen.width()) * seen.height());
        // Below or above only where beside covers more of the view.
        if (least < 0 || overlap < least || (overlap == least && i < 2 && hidden < least_hidden)) {
            least = overlap;
            least_hidden = hidden;
            best = at;
        }
    }
    // Where the screen is wide enough for both but the main window stands
    // where neither side has room, the pair moves to share the width.
    const int both = frame.width() + gap + size.width();
    if (least > 0 && both <= area.width()) {
        const int left = area.left() + (area.width() - both) / 2;
        window->move(left, frame.top());
        best = QPoint(left + frame.width() + gap, frame.top());
    }
    move(best);
    show();
}

void Settings::show_beside_when_placed(QWidget* window)
{
    // A window manager gives the main window its frame some time after
    // show(); placing against the bare window put this one over its edge.
    // Wait for the frame, or for a second where no window manager adds one.
    auto* timer = new QTimer(this);
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, window, timer, clock]() {
        const bool framed = window->frameGeometry() != window->geometry();
        if (!window->isVisible() || (!framed && clock->elapsed() < 1000))
            return;
        timer->stop();
        timer->deleteLater();
        delete clock;
        show_beside(window);
        emit placed();
    });
    timer->start();
}

bool Settings::show_value(const char* parameter, double value)
{
    for (const LiveSetting& setting : live_settings) {
        if (qstrcmp(setting.parameter, parameter) != 0)
            continue;
        // Blocked, so that a value shown is not sent back as a change: the
        // window already has it, and a clamped one must not replace it.
        if (auto* box = findChild<QDoubleSpinBox*>(setting.box)) {
            const QSignalBlocker blocker(box);
            box->setValue(value);
            return true;
        }
        if (auto* box = findChild<QSpinBox*>(setting.box)) {
            const QSignalBlocker blocker(box);
            box->setValue(int(qBound<double>(box->minimum(), std::round(value), box->maximum())));
            return true;
        }
    }
    return false;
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
