#include "settings/settings.h"

#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QGraphicsView>
#include <QTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QScreen>
#include <QSpinBox>

#include <cmath>
#include <initializer_list>

#include "settings/livesettings.h"
#include "settings/settingsform.h"
#include "visual/look.h"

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
            connect(box, &QComboBox::activated, this, [this, index](int value) { emit look_option_chosen(index, value); });
            grid->addWidget(box, int(i), 1);
        } else {
            auto* box = new QSpinBox(group);
            box->setObjectName(name);
            box->setRange(setting.minimum, setting.maximum);
            box->setSingleStep(10);
            box->setSuffix(tr(setting.suffix));
            box->setValue(LookOptions().*setting.member);
            connect(box, &QSpinBox::valueChanged, this, [this, index](int value) { emit look_option_chosen(index, value); });
            grid->addWidget(box, int(i), 1);
        }
    }
    static_cast<QGridLayout*>(layout())->addWidget(group, 3, 1, 1, 1);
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

namespace {

// Length of [a, a + a_length) that lies inside [b, b + b_length).
int covered_length(int a, int a_length, int b, int b_length)
{
    return qMax(0, qMin(a + a_length, b + b_length) - qMax(a, b));
}

// Of the starts in `candidates`, each first clamped to [low, high], the one
// whose span of `length` covers least of the kept span; the earlier on a tie.
int least_covering(std::initializer_list<int> candidates, int low, int high, int length, int keep,
                   int keep_length)
{
    int best = 0;
    int least = -1;
    for (int at : candidates) {
        at = qBound(low, at, qMax(low, high));
        const int covered = covered_length(at, length, keep, keep_length);
        if (least < 0 || covered < least) {
            least = covered;
            best = at;
        }
    }
    return best;
}

}

void Settings::show_beside(QWidget* window)
{
    placed_beside = true;
    const int gap = 10;
    QRect frame = window->frameGeometry();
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
    // This window stays wholly on screen: half of it past the edge hid the
    // boxes themselves (at 1366x768 and 1920x1080 under openbox).
    const int left_most = area.left();
    const int right_most = area.right() + 1 - size.width();
    const int top_most = area.top();
    const int bottom_most = area.bottom() + 1 - size.height();
    const auto on_screen_y = [&](int y) { return qBound(top_most, y, qMax(top_most, bottom_most)); };
    // The main window is moved sideways only, and not while the window
    // manager sizes it to the screen.
    const bool movable = !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    const auto move_main_to = [&](int left) {
        window->move(left, frame.top());
        frame.moveLeft(left);
    };

    const int both = frame.width() + gap + size.width();
    if (both <= area.width()) {
        // Room for both: side by side, top edges level, right then left;
        // where the main window stands so that neither side has room, the
        // pair moves to share the width.
        int x = frame.right() + 1 + gap;
        if (x > right_most) {
            const int left = frame.left() - gap - size.width();
            if (left >= left_most) {
                x = left;
            } else {
                if (movable)
                    move_main_to(area.left() + (area.width() - both) / 2);
                x = qBound(left_most, frame.right() + 1 + gap, qMax(left_most, right_most));
            }
        }
        move(x, on_screen_y(frame.top()));
        show();
        return;
    }

    // No room: the place on screen that covers least of the view. The area
    // covered is the product of its width and height, so each axis is
    // chosen on its own: beside (or right of the view) first, then below.
    const auto place = [&](const QRect& main, const QRect& shown, QPoint& at) {
        at.setX(least_covering({main.right() + 1 + gap, shown.right() + 1, right_most, main.left() - gap - size.width(),
                                shown.left() - size.width(), left_most},
                               left_most, right_most, size.width(), shown.left(), shown.width()));
        const int across = covered_length(at.x(), size.width(), shown.left(), shown.width());
        at.setY(across == 0 ? on_screen_y(main.top())
                            : least_covering({main.top(), shown.bottom() + 1, bottom_most, shown.top() - size.height(),
                                              top_most},
                                             top_most, bottom_most, size.height(), shown.top(), shown.height()));
        // Below or above the view, the left edges level.
        if (across > 0 && covered_length(at.y(), size.height(), shown.top(), shown.height()) == 0)
            at.setX(qBound(left_most, main.left(), qMax(left_most, right_most)));
        const QRect covered = QRect(at, size).intersected(shown);
        return covered.isEmpty() ? qint64(0) : qint64(covered.width()) * covered.height();
    };
    QPoint at;
    const qint64 covered_here = place(frame, keep, at);
    // The main window at the screen's left edge leaves the most of the width
    // beside it: the settings window then covers least of the view.
    if (covered_here > 0 && movable && frame.left() != area.left()) {
        const int shift = area.left() - frame.left();
        QPoint moved_at;
        if (place(frame.translated(shift, 0), keep.translated(shift, 0), moved_at) < covered_here) {
            move_main_to(area.left());
            at = moved_at;
        }
    }
    move(at);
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
