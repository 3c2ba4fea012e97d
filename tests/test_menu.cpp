// The on-scene menu driven through real mouse events on the view's viewport:
// the hover highlight, edit mode with its fades, the full-screen toggle.
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QLabel>
#include <QPen>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "support/marks.h"

namespace {
// Test fixture: shows a MainWindow, waits until it is exposed, and swaps the song-path dialog for
// a stub that counts how often it is asked and answers with an empty list, as a cancelled dialog
// would. Each test builds its own Menu, so no window state carries from one test to the next.
struct Menu {
    Menu()
    {
        window.show();
        // On failure, QVERIFY returns from the constructor at once, and the dialog stub below is
        // never installed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view = window.ui->graphicsView;
        // The counter lets closed_menu_buttons_do_nothing prove that the open action never ran;
        // the empty list means no file is ever opened.
        window.ask_song_paths = [this](QWidget*) {
            ++dialogs;
            return QStringList();
        };
    }
    // The fixture releases the window's FMOD system itself, as every test here that builds a
    // MainWindow does.
    ~Menu() { FMOD_System_Release(window.system); }

    // The centre of the item's scene bounding rect, in viewport coordinates. All events go to the
    // viewport, so positions must be in its coordinates rather than the window's.
    QPoint at(QGraphicsItem* item) const { return view->mapFromScene(item->sceneBoundingRect().center()); }

    // A pointer move with no button held, as the window system delivers it.
    void move(QPoint pos)
    {
        // The global position is derived from the viewport's own mapping. sendEvent delivers
        // synchronously, so any hover change has already happened when move() returns.
        QMouseEvent event(QEvent::MouseMove, pos, view->viewport()->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &event);
    }
    void click(QGraphicsItem* item, Qt::MouseButton button = Qt::LeftButton)
    {
        // Moving onto the item first makes it hovered before the press, as a real pointer would;
        // clicks made without this step skip the hover state.
        move(at(item));
        QTest::mouseClick(view->viewport(), button, Qt::NoModifier, at(item));
    }

    // Scene point far from every menu item and ring.
    QPoint away() const { return view->mapFromScene(QPointF(250, 200)); }

    // The ten items the menu shows in edit mode, apart from the edit button itself; tests check
    // their opacity or mark as a group.
    QList<QGraphicsRectItem*> buttons() const
    {
        return {window.preset_button_1,       window.preset_button_2,
                window.preset_button_3,       window.color_preset_button_1,
                window.color_preset_button_2, window.color_preset_button_3,
                window.fullscreen_button,     window.open_button,
                window.play_button,           window.stop_button};
    }

    MainWindow window;
    QGraphicsView* view = nullptr;
    // How many times the stubbed song-path dialog was requested.
    int dialogs = 0;
};
}

class MenuTest : public QObject
{
    Q_OBJECT
private slots:
    // Each row replays named steps on the edit button and gives the expected end state. Example:
    // "enter", "left", "left" opens then closes the menu with the pointer still on the square, so
    // the edit button stays at 0.8 while the other buttons return to 0.0.
    void opacity_table_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<double>("edit_opacity"); // edit button and fps_text
        QTest::addColumn<double>("buttons_opacity");
        QTest::addColumn<bool>("edit_mode");

        QTest::newRow("at rest") << QStringList{} << 0.1 << 0.0 << false;
        QTest::newRow("pointer on the square") << QStringList{"enter"} << 0.8 << 0.0 << false;
        QTest::newRow("pointer leaves") << QStringList{"enter", "leave"} << 0.1 << 0.0 << false;
        QTest::newRow("open") << QStringList{"enter", "left"} << 0.8 << 0.8 << true;
        QTest::newRow("open, pointer leaves") << QStringList{"enter", "left", "leave"} << 0.8 << 0.8 << true;
        QTest::newRow("open and close, pointer stays") << QStringList{"enter", "left", "left"} << 0.8 << 0.0 << false;
        QTest::newRow("open and close, pointer leaves")
            << QStringList{"enter", "left", "left", "leave"} << 0.1 << 0.0 << false;
        QTest::newRow("open away, close on return")
            << QStringList{"enter", "left", "leave", "enter", "left", "leave"} << 0.1 << 0.0 << false;
        QTest::newRow("right button opens") << QStringList{"enter", "right"} << 0.8 << 0.8 << true;
        QTest::newRow("middle button opens") << QStringList{"enter", "middle"} << 0.8 << 0.8 << true;
    }

    // Replays the row's steps on a fresh window, then checks edit mode, the edit button's mark,
    // and the opacities of the edit button, fps_text and the other buttons.
    void opacity_table()
    {
        QFETCH(QStringList, steps);
        QFETCH(double, edit_opacity);
        QFETCH(double, buttons_opacity);
        QFETCH(bool, edit_mode);

        Menu m;
        MainWindow& w = m.window;
        // Button steps click without moving first, so any hover comes only from an earlier
        // "enter"; a name matching no branch does nothing.
        for (const QString& step : steps) {
            if (step == "enter")
                m.move(m.at(w.edit_button));
            else if (step == "leave")
                m.move(m.away());
            else if (step == "left")
                QTest::mouseClick(m.view->viewport(), Qt::LeftButton, Qt::NoModifier, m.at(w.edit_button));
            else if (step == "right")
                QTest::mouseClick(m.view->viewport(), Qt::RightButton, Qt::NoModifier, m.at(w.edit_button));
            else if (step == "middle")
                QTest::mouseClick(m.view->viewport(), Qt::MiddleButton, Qt::NoModifier, m.at(w.edit_button));
        }

        QCOMPARE(w.edit_mode, edit_mode);
        // The edit button's mark follows edit mode: black while open, grey while closed.
        QCOMPARE(mark(w.edit_button), QString(edit_mode ? "black" : "grey"));
        QCOMPARE(w.edit_button->opacity(), edit_opacity);
        QCOMPARE(w.fps_text->opacity(), edit_opacity);
        // Every one of the ten menu buttons must share the same opacity.
        for (QGraphicsRectItem* button : m.buttons())
            QCOMPARE(button->opacity(), buttons_opacity);
    }

    // Presses on a hidden button do nothing; with the menu open, each press toggles full screen,
    // so an odd count ends in full screen (three presses: on, off, on).
    void fullscreen_toggle_data()
    {
        QTest::addColumn<bool>("menu_open");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("fullscreen");

        QTest::newRow("menu closed") << false << 1 << false;
        QTest::newRow("one press") << true << 1 << true;
        QTest::newRow("two presses") << true << 2 << false;
        QTest::newRow("three presses") << true << 3 << true;
    }

    void fullscreen_toggle()
    {
        QFETCH(bool, menu_open);
        QFETCH(int, presses);
        QFETCH(bool, fullscreen);

        Menu m;
        MainWindow& w = m.window;
        // Opening the menu first is what makes the full-screen button respond at all.
        if (menu_open)
            m.click(w.edit_button);
        QCOMPARE(w.edit_mode, menu_open);
        for (int i = 0; i < presses; ++i) {
            m.click(w.fullscreen_button);
            // Pending events are delivered between presses, so each press starts from the state
            // the previous one left.
            QCoreApplication::processEvents();
        }
        QCOMPARE(w.fullscreen, fullscreen);
        // The window's own flag and the real window state must agree, not just one of them.
        QCOMPARE(bool(w.windowState() & Qt::WindowFullScreen), fullscreen);
        QCOMPARE(mark(w.fullscreen_button), QString(fullscreen ? "black" : "grey"));
    }

    // Marks set while the menu was open survive closing and reopening it.
    void marks_survive_closing_the_menu()
    {
        Menu m;
        MainWindow& w = m.window;
        m.click(w.edit_button);
        m.click(w.fullscreen_button);
        m.click(w.stop_button); // nothing played: the stop is refused but marked
        QCOMPARE(mark(w.fullscreen_button), QString("black"));
        QCOMPARE(mark(w.stop_button), QString("black"));

        m.click(w.edit_button);
        QVERIFY(!w.edit_mode);
        m.click(w.edit_button);
        QVERIFY(w.edit_mode);
        QCOMPARE(mark(w.fullscreen_button), QString("black"));
        QCOMPARE(mark(w.stop_button), QString("black"));
        // The play button was never clicked, so it keeps its grey mark; only the marks actually
        // set persist.
        QCOMPARE(mark(w.play_button), QString("grey"));
        // Closing the menu does not leave full screen.
        QVERIFY(w.fullscreen);
    }

    // With the menu closed, releases where the transport and full-screen
    // buttons lie change nothing, whether or not the hidden buttons get them.
    void closed_menu_buttons_do_nothing()
    {
        Menu m;
        MainWindow& w = m.window;
        // The status text is captured beforehand, so any change made by a hidden button's action
        // would show.
        const QString status = w.status_label->text();
        for (QGraphicsRectItem* button : {w.open_button, w.play_button, w.stop_button, w.fullscreen_button})
            m.click(button);
        // Zero dialog requests means the open button's action never ran.
        QCOMPARE(m.dialogs, 0);
        QCOMPARE(w.status_label->text(), status);
        QVERIFY(!w.playing);
        QVERIFY(!w.fullscreen);
        QVERIFY(!(w.windowState() & Qt::WindowFullScreen));
        // None of the hidden buttons picked up a mark from the clicks either.
        for (QGraphicsRectItem* button : m.buttons())
            QCOMPARE(mark(button), QString("grey"));
    }

    // The open button is black while its dialog is up, and grey afterwards.
    void open_button_marked_during_the_dialog()
    {
        Menu m;
        MainWindow& w = m.window;
        QString during;
        // This stub replaces the fixture's counting one and samples the mark while the dialog call
        // is in progress.
        w.ask_song_paths = [&](QWidget*) {
            during = mark(w.open_button);
            return QStringList();
        };
        m.click(w.edit_button);
        m.click(w.open_button);
        QCOMPARE(during, QString("black"));
        QCOMPARE(mark(w.open_button), QString("grey"));
        // The empty list from the stub ends in the red failure status.
        QCOMPARE(w.status_label->text(), QString("<font color=\"red\">Opening failed...</font>"));
    }
};

QTEST_MAIN(MenuTest)
#include "test_menu.moc"
