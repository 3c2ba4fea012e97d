#include <QApplication>

#include "app/mainwindow.h"
#include "settings/settings.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MainWindow::frame_interval_ms = VELORA_FRAME_INTERVAL_MS;
    FMOD_SYSTEM* engine = nullptr;
    int code = 0;
    {
        MainWindow window;
        window.show();
        window.settings->show_beside(&window);
        code = app.exec();
        engine = window.system;
    }
    // The window leaves the engine running; end its threads before main returns.
    FMOD_System_Release(engine);
    return code;
}
