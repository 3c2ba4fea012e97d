// The status bar's message and its reason.
#include "app/mainwindow.h"

#include <QLabel>

void MainWindow::show_status(const QString& message)
{
    // Only a message that differs from the one shown calls show_status_bar_briefly, so repeating a
    // message does not trigger it again.
    if (message != status_label->text())
        show_status_bar_briefly();
    status_label->setText(message);
    // Every new message drops the reason, so show_reason has to come after show_status, not before
    // it.
    reason_label->clear();
}

QString MainWindow::status_text(Tone tone, const QString& label)
{
    return QString("<font color=\"%1\">%2</font>").arg(tone == Tone::ok ? "green" : "red", label);
}

void MainWindow::show_status(Tone tone, const QString& label)
{
    show_status(status_text(tone, label));
}

void MainWindow::show_status(Tone tone, const QString& label, const QString& subject)
{
    // The subject is HTML-escaped because the label is rich text; the coloured label itself is not
    // escaped.
    show_status(status_text(tone, label) + ": " + subject.toHtmlEscaped());
}

void MainWindow::show_reason(const QString& reason)
{
    reason_label->setText(reason);
}

void MainWindow::show_engine_error(int code, const char* action)
{
    show_status(Tone::error, QString("Error %1 %2").arg(code).arg(action));
}
