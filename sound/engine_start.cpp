#include "app/mainwindow.h"

#include <QDebug>
#include <QLabel>

void MainWindow::show_status(const QString& message)
{
    status_label->setText(message);
}

void MainWindow::report_engine_error(const char* format)
{
    qDebug(format, int(result), FMOD_ErrorString(result));
}

void MainWindow::show_engine_error(int code, const char* suffix)
{
    show_status(QString("<font color=\"red\">Error ") + QString::number(code) + suffix);
}

void MainWindow::init_sound_engine()
{
    int code = 0;

    result = create_sound_system(&system);
    if (result != FMOD_OK) {
        report_engine_error("FMOD error 1! (%d) %s\n");
        code += 1;
    }

    result = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    if (result != FMOD_OK) {
        report_engine_error("FMOD error 2! (%d) %s\n");
        code += 2;
    }

    if (code == 0)
        show_status("<font color=\"green\">FMOD Ex Sound Engine initialized successful.</font>");
    else
        show_engine_error(code, " during initialization of FMOD Ex...</font>");
}
