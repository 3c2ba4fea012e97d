#include "settings/settings.h"

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScreen>
#include <QSpinBox>

#include <cmath>

#include "settings/livesettings.h"
#include "settings/placement.h"
#include "settings/settingsform.h"
#include "sound/spectrumtiming.h"
#include "visual/look.h"

Settings::Settings(QWidget* parent) : QWidget(parent), ui(new SettingsForm)
{
    // The form sets its initial values before these connections exist, so
    // they are never relayed: the receiver keeps its own start values.
    ui->setupUi(this);

    connect(ui->bass_radius, SIGNAL(valueChanged(double)), this, SLOT(set_bass_circle_radius_slot(double)));
    connect(ui->bass_segment_radius, SIGNAL(valueChanged(double)), this,
            SLOT(set_bass_segments_radius_min_slot(double)));
    connect(ui->bass_segment_radius_amplifier, SIGNAL(valueChanged(double)), this,
            SLOT(set_bass_segments_radius_amplifier_slot(double)));
    connect(ui->kick_segment, SIGNAL(valueChanged(int)), this, SLOT(set_kick_segment_slot(int)));
    connect(ui->bass_amplifier, SIGNAL(valueChanged(double)), this, SLOT(set_bass_amplifier_slot(double)));
    connect(ui->kick_amplifier, SIGNAL(valueChanged(double)), this, SLOT(set_kick_amplifier_slot(double)));
    connect(ui->bass_treshold, SIGNAL(valueChanged(double)), this, SLOT(set_bass_treshold_slot(double)));
    connect(ui->kick_treshold, SIGNAL(valueChanged(double)), this, SLOT(set_kick_treshold_slot(double)));
    connect(ui->guitar_radius, SIGNAL(valueChanged(double)), this, SLOT(set_guitar_circle_radius_slot(double)));
    connect(ui->guitar_segment_radius, SIGNAL(valueChanged(double)), this,
            SLOT(set_guitar_segments_radius_min_slot(double)));
    connect(ui->guitar_segment_radius_amplifier, SIGNAL(valueChanged(double)), this,
            SLOT(set_guitar_segments_radius_amplifier_slot(double)));
    connect(ui->guitar_amplifier, SIGNAL(valueChanged(double)), this, SLOT(set_guitar_amplifier_slot(double)));
    connect(ui->guitar_treshold, SIGNAL(valueChanged(double)), this, SLOT(set_guitar_treshold_slot(double)));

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
    add_picture_offset(input_group, input_layout);

    add_look_group();

    auto* restore = new QPushButton(tr("Restore defaults"), this);
    restore->setObjectName("restore_defaults");
    restore->setAutoDefault(false);
    static_cast<QGridLayout*>(layout())->addWidget(restore, 4, 1, 1, 1, Qt::AlignRight);
    connect(restore, &QPushButton::clicked, this, &Settings::restore_defaults_requested);

    // A companion of the main window: closing it must not keep the program
    // alive, nor must its being open keep the program alive once the main
    // window is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
}

// A box per option of look_settings, named after its key ("look/kick" is
// "look_kick"): two choices, or a number.
void Settings::add_look_group()
{
    auto* group = new QGroupBox(tr("Look"), this);
    group->setObjectName("look_group");
    auto* grid = new QGridLayout(group);
    for (size_t i = 0; i < look_settings.size(); ++i) {
        const LookSetting& setting = look_settings[i];
        const QString name = QString(setting.key).replace('/', '_');
        grid->addWidget(new QLabel(tr(setting.label), group), int(i), 0);
        const int index = int(i);
        if (setting.words[0]) {
            auto* box = new QComboBox(group);
            box->setObjectName(name);
            box->addItem(tr(setting.texts[0]));
            box->addItem(tr(setting.texts[1]));
            connect(box, &QComboBox::activated, this,
                    [this, index](int value) { emit look_option_chosen(index, value); });
            grid->addWidget(box, int(i), 1);
        } else {
            auto* box = new QSpinBox(group);
            box->setObjectName(name);
            box->setRange(setting.minimum, setting.maximum);
            box->setSingleStep(10);
            box->setSuffix(tr(setting.suffix));
            box->setValue(LookOptions().*setting.member);
            connect(box, &QSpinBox::valueChanged, this,
                    [this, index](int value) { emit look_option_chosen(index, value); });
            grid->addWidget(box, int(i), 1);
        }
    }
    grid->setRowStretch(int(look_settings.size()), 1);
    // A column of its own, beside the rings' groups and Input: under them it
    // made the window taller than a 768-pixel screen at 125 % scale.
    static_cast<QGridLayout*>(layout())->addWidget(group, 0, 2, 4, 1);
}

// Beside the input, as it is about the sound: a late output is the usual cause.
void Settings::add_picture_offset(QWidget* group, QGridLayout* grid)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Picture offset:"), group));
    picture_offset_box = new QSpinBox(group);
    picture_offset_box->setObjectName("picture_offset");
    picture_offset_box->setRange(velora::picture_offset_min_ms, velora::picture_offset_max_ms);
    picture_offset_box->setSingleStep(velora::picture_offset_step_ms);
    picture_offset_box->setSuffix(tr(" ms"));
    picture_offset_box->setToolTip(tr("Positive: the picture later, for Bluetooth and other late outputs; "
                                      "negative: earlier. From %1 to %2 ms: the sound kept behind and decoded "
                                      "ahead of the output bounds it (Ctrl+= and Ctrl+-)")
                                       .arg(velora::picture_offset_min_ms)
                                       .arg(velora::picture_offset_max_ms));
    row->addWidget(picture_offset_box, 1);
    grid->addLayout(row, 1, 0);
    connect(picture_offset_box, &QSpinBox::valueChanged, this, &Settings::picture_offset_chosen);
}

void Settings::show_picture_offset(int ms)
{
    const QSignalBlocker blocker(picture_offset_box);
    picture_offset_box->setValue(ms);
}

void Settings::show_look(const LookOptions& look)
{
    for (const LookSetting& setting : look_settings) {
        const QString name = QString(setting.key).replace('/', '_');
        if (auto* box = findChild<QComboBox*>(name)) {
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(look.*setting.member);
        } else if (auto* box = findChild<QSpinBox*>(name)) {
            const QSignalBlocker blocker(box);
            box->setValue(look.*setting.member);
        }
    }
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
    placed_beside = true;
    // Taller than a small screen, the main window had its status bar off it.
    keep_on_screen(window);
    const QRect frame = window->frameGeometry();
    // The window grows to what its layout needs before it is first shown.
    layout()->activate();
    adjustSize();
    // Before it is shown this window has no frame of its own; the window
    // manager will give it the main window's decorations.
    const QMargins margins(window->geometry().left() - frame.left(), window->geometry().top() - frame.top(),
                           frame.right() - window->geometry().right(), frame.bottom() - window->geometry().bottom());
    const QSize size =
        isVisible() ? frameGeometry().size()
                    : QSize(width() + margins.left() + margins.right(), height() + margins.top() + margins.bottom());

    const QScreen* screen = window->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(frame.topLeft(), frame.size() * 3);
    // The view is what must stay visible; the status bar may be covered.
    const QWidget* view = window->findChild<QGraphicsView*>();
    const QRect keep = view ? QRect(view->mapToGlobal(QPoint(0, 0)), view->size()) : frame;
    // The main window is moved sideways only, and not while the window
    // manager sizes it to the screen.
    const bool movable = !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));

    const Placement placement = place_settings({area, frame, keep, size, movable});
    if (placement.main_moves)
        window->move(placement.main_left, frame.top());
    move(placement.settings);
    show();
}

void Settings::show_beside_when_placed(QWidget* window)
{
    // A window manager gives the main window its frame some time after
    // show(); placing against the bare window put this one over its edge.
    // Wait for the frame, or for a second where no window manager adds one.
    auto* timer = new QTimer(this);
    // A copy in the connection, freed with the timer even when the program
    // ends before the window is placed (a clock on the heap leaked then).
    QElapsedTimer clock;
    clock.start();
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, window, timer, clock]() {
        const bool framed = window->frameGeometry() != window->geometry();
        if (!window->isVisible() || (!framed && clock.elapsed() < 1000))
            return;
        timer->stop();
        timer->deleteLater();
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
