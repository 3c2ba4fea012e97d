// The main window's form and the engine start with its reports.
#include <QGraphicsView>
#include <QGridLayout>
#include <QLabel>
#include <QStatusBar>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "support/messagelog.h"

using CreateCall = FMOD_RESULT (*)(FMOD_SYSTEM**);
// Registers the function-pointer type with Qt's meta-type system, so the data rows below can carry
// a create call in a column and QFETCH can read it back.
Q_DECLARE_METATYPE(CreateCall)

namespace {
// Stand-ins for a failing create: one leaves a working system behind, so only
// the create is reported; the other leaves none, so the init fails as well.
FMOD_RESULT create_fails_with_system(FMOD_SYSTEM** system)
{
    // The real create's result is thrown away. The window is still handed a system it can
    // initialise, and the row expects only line(1, FMOD_ERR_MEMORY) with status "Error 1".
    FMOD_System_Create(system);
    return FMOD_ERR_MEMORY;
}

// With the system left null, the init the window runs next fails on the handle. The "both fail"
// row therefore expects a second line tagged 2 with FMOD_ERR_INVALID_HANDLE, and status "Error 3".
FMOD_RESULT create_fails_without_system(FMOD_SYSTEM** system)
{
    *system = nullptr;
    return FMOD_ERR_MEMORY;
}

// Sets SDL's driver and the create seam for one test; restores both.
struct EngineStart {
    // This must be constructed before the MainWindow, because the window's constructor starts the
    // engine and reads both the driver variable and the static create call at that moment. The old
    // driver value is kept so the destructor can put it back.
    EngineStart(FMOD_RESULT (*create)(FMOD_SYSTEM**), const QByteArray& driver)
    {
        saved_driver = qgetenv("SDL_AUDIODRIVER");
        qputenv("SDL_AUDIODRIVER", driver);
        MainWindow::create_sound_system = create;
    }
    // Locals are destroyed in reverse order, so this runs after the window is gone. It resets the
    // create call to FMOD_System_Create and puts the saved driver back, even when a failed
    // QCOMPARE returns early. Later tests then start the engine normally.
    ~EngineStart()
    {
        MainWindow::create_sound_system = FMOD_System_Create;
        qputenv("SDL_AUDIODRIVER", saved_driver);
    }
    QByteArray saved_driver;
};

// Builds one expected debug line. Across the rows the tag is 1 for the create step and 2 for the
// init step. The code in parentheses is the result's integer value, followed by the engine's own
// text for it.
QString line(int tag, FMOD_RESULT r)
{
    return QString("FMOD error %1! (%2) %3\n").arg(tag).arg(int(r)).arg(FMOD_ErrorString(r));
}
}

// Each test that builds a MainWindow releases window.system at its end, because the constructor
// has already started the engine.
class MainWindowTest : public QObject
{
    Q_OBJECT
private slots:
    // The status number in each row is 1 when only the create fails, 2 when only the init fails,
    // and 3 when both fail. The debug column lists every line the engine start logs, in order.
    void engine_start_data()
    {
        using Create = CreateCall;
        QTest::addColumn<Create>("create");
        QTest::addColumn<QByteArray>("driver");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("debug");

        // The dummy SDL driver lets the engine start without sound hardware. A clean start logs
        // nothing.
        QTest::newRow("success") << Create(FMOD_System_Create) << QByteArray("dummy")
                                 << "<font color=\"green\">FMOD Ex Sound Engine initialized successful.</font>"
                                 << QStringList{};
        QTest::newRow("create fails") << Create(create_fails_with_system) << QByteArray("dummy")
                                      << "<font color=\"red\">Error 1 during initialization of FMOD Ex...</font>"
                                      << QStringList{line(1, FMOD_ERR_MEMORY)};
        // Here the create is real, but SDL is given a driver name it cannot open, so the failure
        // comes from the init as FMOD_ERR_OUTPUT_INIT.
        QTest::newRow("init fails") << Create(FMOD_System_Create) << QByteArray("no-such-driver")
                                    << "<font color=\"red\">Error 2 during initialization of FMOD Ex...</font>"
                                    << QStringList{line(2, FMOD_ERR_OUTPUT_INIT)};
        QTest::newRow("both fail") << Create(create_fails_without_system) << QByteArray("dummy")
                                   << "<font color=\"red\">Error 3 during initialization of FMOD Ex...</font>"
                                   << QStringList{line(1, FMOD_ERR_MEMORY), line(2, FMOD_ERR_INVALID_HANDLE)};
    }

    // The declaration order is what matters: the seam and driver are set first, then the log
    // starts capturing, then the window reports. Status and log are therefore fully known as soon
    // as the constructor returns.
    void engine_start()
    {
        using Create = CreateCall;
        QFETCH(Create, create);
        QFETCH(QByteArray, driver);
        QFETCH(QString, status);
        QFETCH(QStringList, debug);

        EngineStart start(create, driver);
        MessageLog log;
        MainWindow window;
        QCOMPARE(window.status_label->text(), status);
        QCOMPARE(log.lines, debug);
        FMOD_System_Release(window.system);
    }

    // Code 0 and the out-of-range codes 96 and -1 get fixed texts. Each code from 1 to 95 must
    // have a text of its own, one that is neither of those two.
    void error_texts()
    {
        QCOMPARE(QString(FMOD_ErrorString(FMOD_OK)), QString("No errors."));
        QCOMPARE(QString(FMOD_ErrorString(FMOD_RESULT(96))), QString("Unknown error."));
        QCOMPARE(QString(FMOD_ErrorString(FMOD_RESULT(-1))), QString("Unknown error."));
        for (int code = 1; code <= 95; ++code) {
            const QString text = FMOD_ErrorString(FMOD_RESULT(code));
            QVERIFY2(!text.isEmpty() && text != "Unknown error." && text != "No errors.", qPrintable(text));
        }
    }

    // Every code the engine names has its own plain-words reason; reserved
    // and unknown codes share the fallback.
    void reason_texts()
    {
        // Code -1 lies outside the looped range, so it is checked separately against the fallback.
        const QString fallback = "an unknown engine error";
        QCOMPARE(QString(FMOD_ErrorReason(FMOD_RESULT(-1))), fallback);
        QStringList seen;
        for (int code = 0; code <= 96; ++code) {
            const QString name = FMOD_ErrorString(FMOD_RESULT(code));
            const QString reason = FMOD_ErrorReason(FMOD_RESULT(code));
            // A code counts as named when its error string is neither the reserved nor the unknown
            // text. The next check requires that exactly the named codes get a reason other than
            // the fallback.
            const bool named = name != "Reserved error code." && name != "Unknown error.";
            QVERIFY2(named == (reason != fallback), qPrintable(QString("code %1: %2").arg(code).arg(reason)));
            if (!named)
                continue;
            // The seen list makes every named code's reason unique. A reason copied to a second
            // code fails this check.
            QVERIFY2(!reason.isEmpty() && !seen.contains(reason), qPrintable(QString("code %1").arg(code)));
            seen << reason;
        }
    }

    // This covers the form's object names, the size policies, and the layout's spacing of 6 and
    // margins of 11. After the window is shown, an 800x600 viewport with an identity transform
    // means one scene unit per pixel.
    void form()
    {
        MainWindow window;
        QCOMPARE(window.objectName(), QString("MainWindow"));
        QCOMPARE(window.windowTitle(), QString("Velora"));
        QCOMPARE(window.minimumSize(), QSize(400, 300));
        QCOMPARE(window.ui->centralWidget->objectName(), QString("centralWidget"));
        QCOMPARE(window.ui->gridLayout->objectName(), QString("gridLayout"));
        QCOMPARE(window.ui->graphicsView->objectName(), QString("graphicsView"));
        QCOMPARE(window.ui->statusBar->objectName(), QString("statusBar"));
        QCOMPARE(window.centralWidget(), window.ui->centralWidget);
        QCOMPARE(window.statusBar(), window.ui->statusBar);

        QGraphicsView* view = window.ui->graphicsView;
        QCOMPARE(view->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(view->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(window.ui->gridLayout->spacing(), 6);
        QCOMPARE(window.ui->gridLayout->contentsMargins(), QMargins(11, 11, 11, 11));

        QVERIFY(window.ui->statusBar->isAncestorOf(window.status_label));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first window shows the scene one unit a pixel.
        QCOMPARE(view->viewport()->size(), QSize(800, 600));
        QCOMPARE(view->transform(), QTransform());
        FMOD_System_Release(window.system);
    }

    // A plain QMainWindow that already carries a name shows that setupUi leaves the name it finds
    // instead of overwriting it with "MainWindow".
    void keeps_a_given_object_name()
    {
        QMainWindow window;
        window.setObjectName("Named");
        MainWindowForm form;
        form.setupUi(&window);
        QCOMPARE(window.objectName(), QString("Named"));
    }

    // Before the event loop delivers the first tick, the engine has reported.
    void status_before_first_tick()
    {
        // No event processing happens before these checks, so the engine's report must already be
        // set by the constructor. The animation timer must also already be running.
        MainWindow window;
        QVERIFY(window.status_label->text() != "Starting...");
        QVERIFY(window.status_label->text().contains("FMOD Ex"));
        QVERIFY(window.animation_timer->isActive());
        FMOD_System_Release(window.system);
    }

    void status_messages_data()
    {
        QTest::addColumn<QString>("message");
        // The hue names which coloured pixels must appear when the label is grabbed: "none" means
        // neither green nor red, only dark text.
        QTest::addColumn<QString>("hue"); // "green", "red" or "none"

        QTest::newRow("green") << "<font color=\"green\">FMOD Ex Sound Engine initialized successful.</font>"
                               << "green";
        QTest::newRow("red") << "<font color=\"red\">Error 128 during stop...</font>"
                             << "red";
        QTest::newRow("plain") << "Starting..."
                               << "none";
    }

    // The label renders the font tags as colour, not as text, and a message
    // without tags in the plain text colour; each message replaces the last.
    void status_messages()
    {
        QFETCH(QString, message);
        QFETCH(QString, hue);

        // The window is shown so that the label paints when grabbed. A red message is set first,
        // so a stale colour would still be visible if the second message did not replace it.
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.show_status("<font color=\"red\">Error 1 during initialization of FMOD Ex...</font>");
        window.show_status(message);
        QLabel* label = window.status_label;
        QCOMPARE(label->text(), message);
        QCOMPARE(label->textFormat(), Qt::AutoText);
        QVERIFY(label->isVisible());

        const QImage image = label->grab().toImage();
        int green = 0, red = 0, dark = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c(image.pixel(x, y));
                // A pixel counts as green only when its green channel beats both the others by
                // more than 60. For example, (0,128,0) counts, but a grey antialiased edge such as
                // (120,130,120) does not.
                green += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
                red += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
                // A value below 100 picks up the plain dark text of a message without tags.
                dark += c.value() < 100;
            }
        QCOMPARE(green > 0, hue == "green");
        QCOMPARE(red > 0, hue == "red");
        if (hue == "none")
            QVERIFY(dark > 0);
        FMOD_System_Release(window.system);
    }

    // A long path gives way in the narrowest window: the modes and the time
    // keep their full width inside the bar, and the status keeps its words.
    void time_shows_beside_a_long_status()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window is resized to its 400x300 minimum so the long path has to give way.
        window.resize(window.minimumSize());
        const QString status = "<font color=\"green\">Playing</font>: /" + QString("very long folder/").repeated(20);
        window.show_status(status);
        window.show_reason("not an audio file: a file with a long name as well.txt");
        window.song_chosen = true;
        // 7446000 ms is 2 h 4 min 6 s, which gives the time label one of its longest texts.
        window.song_length_ms = 7446000;
        window.update_time_label();
        window.queue.set_repeat(SongQueue::Repeat::all);
        window.queue.set_shuffle(true);
        window.show_queue_modes();
        // The resize may be applied asynchronously, so QTRY_COMPARE polls until the width settles.
        // processEvents then lets the status bar lay out its labels before their geometry is read.
        QTRY_COMPARE(window.width(), window.minimumWidth());
        QApplication::processEvents();
        const QRect bar = window.ui->statusBar->rect();
        for (QLabel* label : {window.time_label, window.mode_label}) {
            QVERIFY2(bar.contains(label->geometry()), qPrintable(label->objectName()));
            // A label narrower than its size hint would be cut off. Only the status label may
            // shrink, and its text must stay unchanged.
            QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
        }
        QCOMPARE(window.status_label->text(), status);
        FMOD_System_Release(window.system);
    }

    // moc lists methods in declaration order. Comparing whole lists therefore fixes both the names
    // and the order of the public slots and of the signals.
    void slots_and_signals_in_order()
    {
        const QMetaObject* meta = &MainWindow::staticMetaObject;
        const QStringList expected{
            "draw_animation()", "play_song()", "open_file()", "set_bass_circle_radius(double)",
            "set_bass_segments_radius_min(double)", "set_bass_segments_radius_amplifier(double)",
            "set_kick_segment(int)", "set_kick_circle_radius(double)", "set_bass_amplifier(double)",
            "set_kick_amplifier(double)", "set_bass_treshold(double)", "set_kick_treshold(double)",
            "set_guitar_circle_radius(double)", "set_guitar_segments_radius_min(double)",
            "set_guitar_segments_radius_amplifier(double)", "set_guitar_amplifier(double)",
            "set_guitar_treshold(double)", "interaction_menu_highlight_on()", "interaction_menu_highlight_off()",
            "interaction_menu_edit_toggle()", "interaction_menu_edit_move1(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_move2(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_move3(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_press1(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_press2(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_press3(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_release1(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_release2(QGraphicsSceneMouseEvent*)",
            "interaction_menu_edit_release3(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent*)",
            "interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent*)",
            "interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent*)",
            "interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*)",
            "interaction_menu_play_pressed(QGraphicsSceneMouseEvent*)",
            "interaction_menu_stop_pressed(QGraphicsSceneMouseEvent*)",
            // The transport's own slots, for keys, drops and the command line.
            "open_and_play(QByteArray)", "toggle_play()", "stop_song()", "open_song()", "seek_by(qlonglong)",
            "seek_to(qlonglong)", "set_volume(double)", "change_volume(int)", "toggle_mute()", "toggle_fullscreen()",
            "leave_fullscreen()", "choose_input(QString)", "toggle_listen()",
            // The look options'.
            "set_look_option(int,int)",
            // The queue's.
            "open_queue(SongPaths,bool)", "open_queue(SongPaths)", "enqueue(SongPaths)", "next_song()",
            "previous_song()", "cycle_repeat()", "set_repeat(SongQueue::Repeat)", "toggle_shuffle()",
            "set_shuffle(bool)",
            // The picture offset's.
            "set_picture_offset(int)", "change_picture_offset(int)"};
        QStringList names;
        // Starting at methodOffset skips QMainWindow's inherited methods, so only the window's own
        // declarations are listed.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Slot && meta->method(i).access() == QMetaMethod::Public)
                names << meta->method(i).methodSignature();
        QCOMPARE(names, expected);
        QStringList signal_names;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                signal_names << meta->method(i).methodSignature();
        QCOMPARE(signal_names,
                 (QStringList{"playback_changed()", "song_changed()", "volume_changed()", "seeked(qlonglong)",
                              "input_changed()", "queue_changed()", "fullscreen_changed()"}));
    }
};

// QTEST_MAIN builds the application object that the shown windows and grabs need, then runs every
// private slot above in order.
QTEST_MAIN(MainWindowTest)
#include "test_mainwindow.moc"
