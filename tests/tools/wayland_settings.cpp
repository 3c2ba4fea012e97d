// The settings window where the compositor places windows (run inside a
// headless weston by e2e_wayland.sh): a stored "open" becomes the hint at
// start; Ctrl+Comma shows the window, and shows it afresh when it is open
// already; closing it by hand is stored as closed.
#include <QAction>
#include <QLabel>
#include <QtTest>

#include "app/mainwindow.h"
#include "settings/settings.h"

class WaylandSettings : public QObject
{
    Q_OBJECT

    // The window's own Ctrl+Comma: a headless compositor has no keyboard to
    // give a window the focus that a key press needs.
    static QAction* settings_key(MainWindow& window)
    {
        for (QAction* action : window.actions())
            if (action->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_Comma)))
                return action;
        return nullptr;
    }

private slots:
    void settings_window()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("wayland"));
        QVERIFY(!MainWindow::can_place_windows());
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(!window.open_settings_at_start(true));
        QVERIFY(!window.settings->isVisible());
        QCOMPARE(window.hint_label->text(), QString("Ctrl+Comma: settings"));
        QVERIFY(window.settings_left_open);

        QAction* key = settings_key(window);
        QVERIFY(key);
        key->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(window.settings));
        QVERIFY(window.hint_label->text().isEmpty());

        // Open already: hidden and shown again, so that it comes to the front.
        int shown = 0;
        struct Counter : QObject {
            int& count;
            explicit Counter(int& c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override
            {
                count += event->type() == QEvent::Show;
                return false;
            }
        } counter(shown);
        window.settings->installEventFilter(&counter);
        key->trigger();
        QCOMPARE(shown, 1);
        QVERIFY(QTest::qWaitForWindowExposed(window.settings));

        window.settings->close();
        QVERIFY(!window.settings->isVisible());
        QVERIFY(!window.settings_left_open);
        QVERIFY(window.isVisible());
        FMOD_System_Release(window.system);
    }
};

QTEST_MAIN(WaylandSettings)
#include "wayland_settings.moc"
