// Builds a window the way the program does and reads its timer interval.
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"

class IntervalTest : public QObject
{
    Q_OBJECT
private slots:
    void timer_interval()
    {
        MainWindow::frame_interval_ms = VELORA_FRAME_INTERVAL_MS;
        MainWindow window;
        QCOMPARE(window.animation_timer->interval(), EXPECTED_INTERVAL_MS);
        QVERIFY(window.animation_timer->isActive());
        QVERIFY(!window.animation_timer->isSingleShot());
        FMOD_System_Release(window.system);
    }
};

QTEST_MAIN(IntervalTest)
#include "interval.moc"
