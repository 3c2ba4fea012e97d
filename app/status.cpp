// The status bar's message and its reason.
#include "app/mainwindow.h"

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
