#include "app/mainwindow.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGraphicsView>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>

#include "app/filedrop.h"
#include "app/keys.h"
#include "app/mainwindowform.h"
#include "app/queuebuildthread.h"
#include "app/picturemessage.h"
#include "app/seekbar.h"
#include "settings/livesettings.h"
#include "sound/formats.h"
#include "sound/outputlatency.h"
#include "visual/parameters.h"
#include "settings/settings.h"

int MainWindow::frame_interval_ms = 30;
FMOD_RESULT (*MainWindow::create_sound_system)(FMOD_SYSTEM**) = FMOD_System_Create;

MainWindow::MainWindow(QWidget* parent, Start start)
    : QMainWindow(parent), playing(false), paused(false), fullscreen(false), system(nullptr), sound(nullptr),
      channel(nullptr), result(FMOD_OK), status_label(nullptr), reason_label(nullptr), hint_label(nullptr),
      time_label(nullptr), position_timer(nullptr), finished(false), song_length_ms(-1), volume(1.0), muted(false),
      spectrum_size(4096), listening(false), listen_starting(false), fps_text(nullptr), last_frame_time(0),
      frame_time(0), scene(nullptr), spectrum(nullptr), animation_timer(nullptr), preset(0), color_preset(0),
      edit_mode(false), drag_x(0.0), drag_y(0.0), ui(new MainWindowForm), settings(nullptr)
{
    ui->setupUi(this);
    channel = nullptr;

    // The status, its reason and the hint share an area that narrows, cutting
    // them off at its right, before the modes and the time give way.
    auto* message_area = new QWidget;
    message_area->setObjectName("message_area");
    message_area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* messages = new QHBoxLayout(message_area);
    messages->setContentsMargins(0, 0, 0, 0);
    messages->setSizeConstraint(QLayout::SetNoConstraint);
    status_label = new QLabel("Starting...");
    messages->addWidget(status_label);
    reason_label = new QLabel;
    reason_label->setObjectName("reason_label");
    // Reasons are plain words, never markup.
    reason_label->setTextFormat(Qt::PlainText);
    messages->addWidget(reason_label);
    hint_label = new QLabel;
    hint_label->setObjectName("hint_label");
    hint_label->setTextFormat(Qt::PlainText);
    messages->addWidget(hint_label);
    messages->addStretch();
    ui->statusBar->addWidget(message_area, 1);
    mode_label = new QLabel;
    mode_label->setObjectName("mode_label");
    ui->statusBar->addPermanentWidget(mode_label);
    time_label = new QLabel;
    time_label->setObjectName("time_label");
    ui->statusBar->addPermanentWidget(time_label);

    fullscreen = false;
    song_path = "E:/backup/veloran_pro/velora_v2/velora/beast.mp3";

    playing = false;
    paused = false;
    pi = 3.1415927f;
    spectrum_size = 4096;
    reset_visual_parameters();

    start_up_colors();

    ask_song_paths = [this](QWidget* parent_widget) {
        const QString folder = last_folder.isEmpty() ? QDir::currentPath() : last_folder;
        return QFileDialog::getOpenFileNames(parent_widget, tr("Open Song"), folder, open_dialog_filter());
    };
    read_frame_clock = [this]() { return frame_clock.elapsed(); };
    read_picture_clock = [this]() { return double(read_frame_clock()); };
    read_refresh_rate = [this]() { return screen() ? screen()->refreshRate() : 0.0; };
    read_output_latency = [this]() {
        return output_latency ? output_latency->beyond(double(output_buffer_frames) / output_rate) : 0.0;
    };

    // Before the scene: the window's first size makes room for it too.
    seek_bar = new SeekBar;
    ui->gridLayout->addWidget(seek_bar, 1, 0, 1, 2);
    // Also starts the frame clock and allocates the spectrum.
    compose_scene();
    connect_overlays();
    picture_message = new PictureMessage(ui->graphicsView->viewport());
    connect_queue_list();
    connect(seek_bar, &SeekBar::seek_requested, this, &MainWindow::seek_to);
    connect(this, &MainWindow::queue_changed, this, &MainWindow::show_queue_modes);

    edit_mode = false;
    drag_x = 0.0;
    drag_y = 0.0;
    preset = 0;
    color_preset = 0;

    animation_timer = new QTimer();
    animation_timer->setInterval(frame_interval_ms);
    // A coarse timer may fire up to 5 % early or late, so consecutive frames
    // lie 19, 20 or 21 ms apart and the frame-rate text flips between three
    // values, each one laid out again and repainted: most of the cost of a
    // still picture (bench/cpu_share.sh, paused). A precise timer wakes as often.
    animation_timer->setTimerType(Qt::PreciseTimer);
    connect(animation_timer, SIGNAL(timeout()), this, SLOT(draw_animation()));

    if (start == Start::offline)
        return;
    build_settings_window();
    // Nothing is connected to the scene's changed signal: while anything is,
    // the scene keeps a rectangle for every item moved, allocated, and the
    // frame asks for its repaint itself.
    repaints_view = true;
    init_sound_engine();
    if (result == FMOD_OK)
        follow_output_latency();

    // Four readings a second keep the seconds of the time label in step.
    position_timer = new QTimer(this);
    position_timer->setInterval(200);
    connect(position_timer, &QTimer::timeout, this, &MainWindow::update_time_label);
    position_timer->start();
    update_time_label();

    install_keys();
    connect(settings, &Settings::input_chosen, this, &MainWindow::choose_input);
    // The list follows devices plugged in or removed each time it opens.
    connect(settings, &Settings::inputs_wanted, this, &MainWindow::show_inputs);
    show_inputs();
    // The boxes start with the values in effect, not the form's own.
    show_parameters_in_settings();
    // The view would take drags for the scene, which takes none; the window
    // decides instead.
    ui->graphicsView->setAcceptDrops(false);
    ui->graphicsView->viewport()->setAcceptDrops(false);
    setAcceptDrops(true);
    auto* drops = new FileDropFilter(this);
    installEventFilter(drops);
    connect(drops, &FileDropFilter::files_dropped, this, [this](const SongPaths& paths) { open_queue(paths); });

    animation_timer->start();
}

void MainWindow::build_settings_window()
{
    settings = new Settings(nullptr);
    connect_settings(settings);
    connect(settings, &Settings::restore_defaults_requested, this, &MainWindow::restore_defaults);
    // Tells the user's closing of the settings window from the program's.
    settings->installEventFilter(this);
    connect(settings, &Settings::look_option_chosen, this, &MainWindow::set_look_option);
    connect(settings, &Settings::picture_offset_chosen, this, &MainWindow::set_picture_offset);
}

QString MainWindow::open_dialog_filter()
{
    QStringList patterns;
    for (const velora::AudioFormat& format : velora::audio_formats) {
        const QString pattern = QString("*.") + format.extension;
        if (!patterns.contains(pattern))
            patterns << pattern;
    }
    return tr("Audio files (%1)").arg(patterns.join(' ')) + ";;" + tr("All files (*)");
}

void MainWindow::install_keys()
{
    for (const KeyBinding& binding : key_bindings()) {
        auto* action = new QAction(QString::fromUtf8(binding.help), this);
        action->setShortcuts(binding.keys);
        action->setShortcutContext(Qt::WindowShortcut);
        const auto act = binding.act;
        connect(action, &QAction::triggered, this, [this, act]() { act(*this); });
        addAction(action);
    }
}

void MainWindow::show_parameters_in_settings()
{
    if (!settings)
        return;
    for (const LiveSetting& setting : live_settings) {
        if (const VisualParameter* parameter = find_visual_parameter(setting.parameter))
            settings->show_value(setting.parameter, parameter->get(*this));
    }
    settings->show_look(look);
    settings->show_picture_offset(picture_offset_ms);
}

void MainWindow::restore_defaults()
{
    preset = 0;
    mark_preset_button(0);
    reset_visual_parameters();
    color_preset = 0;
    mark_color_preset_button(0);
    start_up_colors();
    look = LookOptions();
    apply_look();
    apply_picture_offset(0);
    show_parameters_in_settings();
    set_volume(1.0);
}

bool MainWindow::can_place_windows()
{
    return !QGuiApplication::platformName().startsWith("wayland");
}

void MainWindow::show_settings_window()
{
    // Asked for by the user: it takes the focus, unlike its showing at start.
    settings->setAttribute(Qt::WA_ShowWithoutActivating, false);
    hint_label->clear();
    if (!can_place_windows()) {
        // The compositor brings a window to the front only as it is mapped.
        if (settings->isVisible())
            settings->hide();
        settings->show();
        settings->activateWindow();
        return;
    }
    // Not open at start-up: placed now, where the main window's frame is known.
    if (!settings->placed_beside)
        settings->show_beside(this);
    settings->show();
    settings->raise();
    settings->activateWindow();
}

bool MainWindow::open_settings_at_start(bool stored_open)
{
    if (!stored_open)
        return false;
    // Where the compositor places windows, the settings window would open
    // over the picture.
    if (!can_place_windows()) {
        hint_settings_window();
        return false;
    }
    // Not activated: the first key goes to the main window.
    settings->setAttribute(Qt::WA_ShowWithoutActivating);
    settings->show_beside_when_placed(this);
    return true;
}

void MainWindow::hint_settings_window()
{
    settings_left_open = true;
    hint_label->setText("Ctrl+Comma: settings");
}

MainWindow::~MainWindow()
{
    // A capture device still opening comes back to this window; the engine
    // keeps the capture, if any, until it is released.
    listen_starts.wait();
    // A queue build is left to end on its own; nothing waits for it.
    cancel_build();
    cancel_tag_reads();
    for (const PendingAdd& add : std::as_const(adding))
        add.task->control.cancelled = true;
    next_opens.wait();
    // Its last events come after the view they would look at has gone.
    if (settings)
        settings->removeEventFilter(this);
    delete ui;
    // Released here rather than left to the process end, so that leak checkers
    // see a clean exit. Nothing runs on them after the event loop has returned.
    delete animation_timer;
    delete settings;
    delete scene;
    delete[] spectrum;
}
