#include "app/mainwindow.h"

#include <QFileDialog>
#include <QGraphicsScene>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include "app/mainwindowform.h"
#include "settings/settings.h"

int MainWindow::frame_interval_ms = 30;
FMOD_RESULT (*MainWindow::create_sound_system)(FMOD_SYSTEM**) = FMOD_System_Create;

MainWindow::MainWindow(QWidget* parent, Start start)
    : QMainWindow(parent),
      playing(false), paused(false), fullscreen(false),
      system(nullptr), sound(nullptr), channel(nullptr), result(FMOD_OK),
      status_label(nullptr), spectrum_size(4096),
      fps_text(nullptr), last_frame_time(0), frame_time(0),
      scene(nullptr), spectrum(nullptr), animation_timer(nullptr),
      preset(0), color_preset(0), edit_mode(false), drag_x(0.0), drag_y(0.0),
      ui(new MainWindowForm), settings(nullptr)
{
    ui->setupUi(this);
    channel = nullptr;

    status_label = new QLabel("Starting...");
    ui->statusBar->addWidget(status_label, 0);

    settings = new Settings(nullptr);

    fullscreen = false;
    song_path = "E:/backup/veloran_pro/velora_v2/velora/beast.mp3";

    playing = false;
    paused = false;
    pi = 3.1415927f;
    spectrum_size = 4096;
    reset_visual_parameters();

    bass_pen_color = QColor(0, 0, 0, 200);
    bass_brush_color = QColor(0, 0, 0, 0);
    guitar_pen_color = QColor(0, 0, 0, 200);
    guitar_brush_color = QColor(0, 0, 0, 0);
    high_pen_color = QColor(0, 0, 0, 200);
    high_brush_color = QColor(0, 0, 0, 0);

    ask_song_path = [this](QWidget* parent_widget) {
        return QFileDialog::getOpenFileName(parent_widget, tr("Open Song"), "./",
                                            tr("Audio Files (*.mp3 *.wav *.acc)"));
    };
    read_frame_clock = [this]() { return frame_clock.elapsed(); };

    // Also starts the frame clock and allocates the spectrum.
    compose_scene();
    connect_overlays();

    edit_mode = false;
    drag_x = 0.0;
    drag_y = 0.0;
    preset = 0;
    color_preset = 0;

    connect_settings(settings);

    animation_timer = new QTimer();
    animation_timer->setInterval(frame_interval_ms);
    connect(animation_timer, SIGNAL(timeout()), this, SLOT(draw_animation()));

    if (start == Start::offline)
        return;
    init_sound_engine();

    animation_timer->start();
}

MainWindow::~MainWindow()
{
    delete ui;
    // Released here rather than left to the process end, so that leak checkers
    // see a clean exit. Nothing runs on them after the event loop has returned.
    delete animation_timer;
    delete settings;
    delete scene;
    delete[] spectrum;
}
