/*
 * Starts the sound engine and reports failures in the window's status bar. init_sound_engine
 * passes each engine call's result to an EngineReport, whose ok() logs a failure, adds the call's
 * code to a running sum and shows that sum in red with the first failure's reason.
 */
#include "app/mainwindow.h"
#include "sound/engine_report.h"

#include <QDebug>
#include <QLabel>

void MainWindow::show_status(const QString& message)
{
    if (message != status_label->text())
        show_status_bar_briefly();
    status_label->setText(message);
    reason_label->clear();
}

void MainWindow::show_reason(const QString& reason)
{
    reason_label->setText(reason);
}

void MainWindow::show_engine_error(int code, const char* action)
{
    show_status(QString("<font color=\"red\">Error %1 %2</font>").arg(code).arg(action));
}

bool EngineReport::ok(FMOD_RESULT result, EngineCall call_code, const char* where)
{
    if (result == FMOD_OK)
        return true;
    qDebug("FMOD error %d%s! (%d) %s\n", call_code, where, int(result), FMOD_ErrorString(result));
    if (code == 0)
        first = result;
    // Sums the codes of every failing call so far, while first keeps only the earliest result,
    // whose reason is shown.
    code += call_code;
    if (action) {
        window.show_engine_error(code, action);
        window.show_reason(FMOD_ErrorReason(first));
    }
    return false;
}

void MainWindow::init_sound_engine()
{
    EngineReport report(*this, "during initialization of FMOD Ex...");
    result = create_sound_system(&system);
    report.ok(result, CreateSystemCall);
    result = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr);
    report.ok(result, InitSystemCall);
    if (!report.failed())
        show_status("<font color=\"green\">FMOD Ex Sound Engine initialized successful.</font>");
}
