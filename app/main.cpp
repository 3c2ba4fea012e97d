#include <QApplication>
#include <QDBusConnection>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "app/commandline.h"
#include "app/mainwindow.h"
#include "app/resume.h"
#include "app/queuebuildthread.h"
#include "app/storedsettings.h"
#include "app/signals.h"
#include "desktop/instance.h"
#include "desktop/mpris.h"
#include "render/batch.h"
#include "settings/placement.h"
#include "settings/settings.h"

namespace {

// How long the quit lets a cancelled queue build come to its end.
constexpr int quit_grace_ms = 200;

}

int main(int argc, char** argv)
{
    QCoreApplication::setOrganizationName("Velora");
    QCoreApplication::setApplicationName("Velora");
    QCoreApplication::setApplicationVersion(VELORA_VERSION);

    // Read before the GUI starts, so that --help, --version and usage errors
    // need no display and open no window.
    CommandLine line;
    {
        QCoreApplication parsing(argc, argv);
        // QCoreApplication::arguments() would replace a file name's bytes
        // that are not UTF-8.
        line = parse_command_line(arguments_of(argc, argv));
    }
    if (print_and_check_exit(line))
        return line.exit_code;

    if (line.render) {
        // No window opens: rendering needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return render_main(line.job, line.songs);
    }

    QApplication app(argc, argv);
    // The desktop entry's name: the window's application id on Wayland, and
    // what docks match the window to.
    QGuiApplication::setDesktopFileName(Mpris::desktop_entry);
    // A Velora running already takes the songs, replacing its queue or added
    // to it (or is raised), and this one ends.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!line.new_instance && hand_over_to_running(bus, line.files, line.enqueue))
        return 0;

    MainWindow::frame_interval_ms = VELORA_FRAME_INTERVAL_MS;
    FMOD_SYSTEM* engine = nullptr;
    int code = 0;
    {
        MainWindow window;
        // SIGINT and SIGTERM close the window, as its close button does.
        close_on_termination_signals(&window);
        QSettings file(QSettings::IniFormat, QSettings::UserScope, "Velora", "Velora");
        StoredSettings stored;
        stored.load(window, file);
        // Fitted again once framed: beside the settings window, or on its own below.
        keep_on_screen(&window);
        window.show();
        // Media keys and player controls; without a bus, one debug line.
        Mpris::start(&window, bus);
        if (window.open_settings_at_start(stored.settings_window_open)) {
            // Where the window manager put the window is no change of the user's.
            QObject::connect(window.settings, &Settings::placed, &window,
                             [&stored, &window]() { stored.window_placed(window); });
        } else {
            QTimer::singleShot(1000, &window, [&stored, &window]() {
                keep_on_screen(&window);
                stored.window_placed(window);
            });
        }
        if (!line.files.isEmpty()) {
            window.open_queue(line.files);
        } else if (line.listen) {
            window.listen_at_start(line.device);
        } else if (!window.input.isEmpty() || !bring_back_queue(window, file)) {
            window.start_input();
        }
        code = app.exec();
        stored.save(window, file);
        keep_queue(window, file);
        engine = window.system;
    }
    // Audio the device asked for before it was decoded: a soak reads it here.
    unsigned int underruns = 0;
    if (FMOD_System_GetUnderruns(engine, &underruns) == FMOD_OK)
        qInfo("Audio underruns: %u", underruns);
    // The window leaves the engine running; end its threads before main returns.
    FMOD_System_Release(engine);
    // A queue build cancelled by the quit ends between two files; one stuck
    // in a system call (a hung mount) is abandoned: the process's exit
    // handlers must not run under it.
    if (!queue_builds_ended(quit_grace_ms)) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
