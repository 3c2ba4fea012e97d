// The settings window beside the main window: where it appears, how it comes
// back, and that it never keeps the program alive on its own.
#include <QTimer>
#include <QtTest>

#include "app/mainwindow.h"
#include "settings/settings.h"

namespace {
// Both windows shown as the program shows them at start-up.
struct Shown {
    Shown()
    {
        window.show();
        window.settings->show_beside(&window);
    }
    ~Shown() { FMOD_System_Release(window.system); }

    // Runs the event loop until something ends it or the watchdog fires;
    // returns the loop's exit code.
    int run_loop(int watchdog_ms, int watchdog_code)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, qApp,
                         [watchdog_code]() { QCoreApplication::exit(watchdog_code); });
        watchdog.start(watchdog_ms);
        return QCoreApplication::exec();
    }

    MainWindow window;
};

const int still_running = 77;
}

class SettingsWindowTest : public QObject
{
    Q_OBJECT
private slots:
    void shown_to_the_right()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(QTest::qWaitForWindowExposed(s.window.settings));
        QRect main = s.window.frameGeometry();
        QRect settings = s.window.settings->frameGeometry();
        const QRect area = s.window.screen()->availableGeometry();
        if (main.width() + 10 + settings.width() > area.width()) {
            QSKIP("the screen has no room for both side by side");
        }
        QVERIFY2(settings.left() > main.right(), "settings window overlaps the main window");
        QCOMPARE(settings.top(), main.top());
        QVERIFY(s.window.isVisible());
    }

    // A narrow stand-in for the main window, flush with the screen's right edge.
    void shown_to_the_left_where_the_right_is_off_screen()
    {
        QWidget beside;
        beside.resize(100, 100);
        beside.show();
        QVERIFY(QTest::qWaitForWindowExposed(&beside));
        const QRect area = beside.screen()->availableGeometry();
        beside.move(area.right() - beside.frameGeometry().width() + 1, area.top() + 20);
        QTRY_COMPARE(beside.frameGeometry().right(), area.right());

        Settings settings;
        settings.show_beside(&beside);
        QVERIFY(QTest::qWaitForWindowExposed(&settings));
        const QRect frame = settings.frameGeometry();
        if (frame.width() + 10 > beside.frameGeometry().left() - area.left())
            QSKIP("the screen has no room on the left either");
        QVERIFY(frame.right() < beside.frameGeometry().left());
        QVERIFY(frame.left() >= area.left());
        QCOMPARE(frame.top(), beside.frameGeometry().top());
    }

    void closing_settings_leaves_the_program_running()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(s.window.settings));
        QTimer::singleShot(0, s.window.settings, [&s]() { s.window.settings->close(); });
        QCOMPARE(s.run_loop(300, still_running), still_running);
        QVERIFY(!s.window.settings->isVisible());
        QVERIFY(s.window.isVisible());
        QVERIFY(s.window.animation_timer->isActive());
    }

    void ctrl_comma_brings_settings_back()
    {
        Shown s;
        s.window.settings->close();
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));

        QTest::keyClick(&s.window, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(s.window.settings->isVisible());
        QTRY_VERIFY(s.window.settings->isActiveWindow());

        // Pressed while it is open but behind, it only comes to the front.
        s.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&s.window));
        QTest::keyClick(&s.window, Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(s.window.settings->isActiveWindow());
    }

    // Without a mend the still visible settings window would keep the
    // program running with no main window on screen.
    void closing_main_window_ends_the_program()
    {
        Shown s;
        QVERIFY(QTest::qWaitForWindowExposed(s.window.settings));
        QTimer::singleShot(0, &s.window, [&s]() { s.window.close(); });
        QCOMPARE(s.run_loop(5000, still_running), 0);
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "test_settings_window.moc"
