// Hand-over between starts (desktop/instance.cpp): a new start hands its
// songs to the window already running, on a private session bus (the test
// runs under dbus-run-session), or opens its own window when that one hangs
// or there is no bus.
#include <QDBusConnectionInterface>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

#include "desktop/instance.h"
#include "support/messagelog.h"
#include "windowonbus.h"

class InstanceTest : public QObject
{
    Q_OBJECT

    Songs songs;

private slots:
    void initTestCase()
    {
        QVERIFY2(songs.ok, "test songs could not be written");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run this test under dbus-run-session");
    }

    void hand_over_data()
    {
        QTest::addColumn<bool>("answering"); // this window's thread runs while the new start waits
        QTest::addColumn<bool>("with_song");
        QTest::newRow("song, answered") << true << true;
        QTest::newRow("no song, answered") << true << false;
        QTest::newRow("song, this window hangs") << false << true;
        QTest::newRow("no song, this window hangs") << false << false;
    }

    // A new start hands its song over (or has this window raised), on a
    // thread and a connection of its own, as another process would. While
    // this window hangs, the new start gives up and opens its own window:
    // once this one wakes, the request it finds must do nothing here.
    void hand_over()
    {
        QFETCH(bool, answering);
        QFETCH(bool, with_song);
        Fixture f;
        f.window.open_and_play(QFile::encodeName(songs.song));
        f.window.showMinimized();

        MessageLog debug;

        const QString connection = "new start";
        std::atomic<bool> taken{!answering};
        // Two songs: the running window's queue becomes both, in one call.
        const SongPaths handed = with_song ? paths_of_text({songs.other, songs.song}) : SongPaths{};
        std::unique_ptr<QThread> start(QThread::create([&] {
            taken = hand_over_to_running(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connection), handed,
                                         false, answering ? 5000 : 300);
        }));
        start->start();
        if (answering)
            QVERIFY(QTest::qWaitFor([&] { return start->isFinished(); }, 10000));
        else
            start->wait(); // this thread answers nothing meanwhile
        QCOMPARE(taken.load(), answering);
        if (!answering) {
            QTRY_VERIFY_WITH_TIMEOUT(debug.lines.filter("opened its own window instead").size() == 1, 5000);
            // The new start is still on the bus, its own window running.
            QVERIFY(QDBusConnection(connection).isConnected());
        }
        QDBusConnection::disconnectFromBus(connection);

        // Claimed, this window acts once Claim's answer is back.
        QTRY_COMPARE(f.window.song_path, answering && with_song ? songs.other : songs.song);
        QTRY_COMPARE(f.window.isMinimized(), !(answering && !with_song));
        QVERIFY(f.window.playing);
        QCOMPARE(f.window.queue.songs(), answering && with_song ? handed : paths_of_text({songs.song}));
    }

    // The ways songs reach the queue, against the queue after and what plays.
    // "add" ways keep what plays and start the first song added when nothing
    // plays; the others replace. The window starts with "song.wav" (or
    // nothing, or stopped); the input is "other song.wav" or a folder of
    // two songs, which is built first and then added.
    void ways_in_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("state"); // the window's, as Fixture::reach names it
        QTest::addColumn<QString>("input"); // "other" or "folder"
        QTest::addColumn<QString>("queue"); // file names, in order
        QTest::addColumn<QString>("plays"); // the song playing after
        QTest::addColumn<bool>("paused");
        struct Row {
            const char* name;
            const char* way;
            const char* state;
            const char* input;
            const char* queue;
            const char* plays;
            bool paused;
        };
        const char* both = "song.wav|other song.wav";
        const char* song = "song.wav";
        const char* other = "other song.wav";
        for (const Row& r : {
                 Row{"hand-over replaces", "open", "playing", "other", other, other, false},
                 Row{"hand-over adds", "enqueue", "playing", "other", both, song, false},
                 Row{"hand-over adds a folder", "enqueue", "playing", "folder", "song.wav|1.wav|2.wav", song, false},
                 Row{"hand-over adds to nothing", "enqueue", "none", "other", other, other, false},
                 Row{"hand-over adds while stopped", "enqueue", "stopped", "other", both, other, false},
                 Row{"hand-over adds while paused", "enqueue", "paused", "other", both, song, true},
                 Row{"drop replaces", "drop", "playing", "other", other, other, false},
                 Row{"drop with Shift adds", "shift drop", "playing", "other", both, song, false},
                 Row{"drop with Shift adds a folder to nothing", "shift drop", "none", "folder", "1.wav|2.wav", "1.wav",
                     false},
                 Row{"add key", "add key", "playing", "other", both, song, false},
             })
            QTest::newRow(r.name) << QString(r.way) << QString(r.state) << QString(r.input) << QString(r.queue)
                                  << QString(r.plays) << r.paused;
    }

    void ways_in()
    {
        QFETCH(QString, way);
        QFETCH(QString, state);
        QFETCH(QString, input);
        QFETCH(QString, queue);
        QFETCH(QString, plays);
        QFETCH(bool, paused);
        QTemporaryDir folder;
        for (const char* name : {"2.wav", "1.wav"})
            QVERIFY(
                testaudio::write_wav_int16(folder.filePath(name), testaudio::sine(440, 0.5, 8000, 4.0, 1), 8000, 1));
        const SongPaths given{QFile::encodeName(input == "folder" ? folder.path() : songs.other)};
        Fixture f;
        f.reach(state, songs.song);

        if (way == "open" || way == "enqueue") {
            std::atomic<bool> taken{false};
            std::unique_ptr<QThread> start(QThread::create([&] {
                taken = hand_over_to_running(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "new start"),
                                             given, way == "enqueue");
            }));
            start->start();
            QVERIFY(QTest::qWaitFor([&] { return start->isFinished(); }, 10000));
            QDBusConnection::disconnectFromBus("new start");
            QVERIFY(taken);
        } else if (way == "add key") {
            f.window.ask_song_paths = [&](QWidget*) { return QStringList{QFile::decodeName(given.first())}; };
            f.window.choose_and_add();
        } else {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QFile::decodeName(given.first()))});
            const Qt::KeyboardModifiers keys = way == "shift drop" ? Qt::ShiftModifier : Qt::NoModifier;
            // With Shift, the platform proposes a move; the files are only read.
            const QPoint at = f.window.rect().center();
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            // Qt hands the drop to the widget that took the drag's entry.
            QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, keys);
            QCoreApplication::sendEvent(&f.window, &enter);
            QDropEvent drop(at, actions, &data, Qt::LeftButton, keys);
            QCoreApplication::sendEvent(&f.window, &drop);
            QVERIFY(drop.isAccepted());
            QCOMPARE(drop.dropAction(), Qt::CopyAction);
        }

        const auto names = [&f]() {
            QStringList out;
            for (const QByteArray& path : f.window.queue.songs())
                out << QString::fromUtf8(path_file_name(path));
            return out.join('|');
        };
        QTRY_COMPARE(names(), queue);
        QTRY_COMPARE(QString::fromUtf8(path_file_name(f.window.song_path)), plays);
        QVERIFY(f.window.playing);
        QCOMPARE(f.window.paused, paused);
        QCOMPARE(f.window.queue.current_path(), f.window.song_path);
    }

    // The real program started with a song while this window runs: it hands
    // the song over and ends with 0; with --new-instance it opens its own
    // window, which the bus can then quit.
    void second_start_hands_over()
    {
        const QString program = qEnvironmentVariable("VELORA_BINARY_DIR") + "/velora";
        QVERIFY(QFile::exists(program));
        Fixture f;
        QCOMPARE(f.mpris->bus_name(), Mpris::service);

        QProcess second;
        second.setWorkingDirectory(songs.dir.path());
        second.start(program, {"other song.wav"});
        QVERIFY(second.waitForStarted());
        // The hand-over is answered by this thread's event loop.
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(f.window.song_path, songs.other);
        QVERIFY(f.window.playing);

        QProcess third;
        third.start(program, {"--new-instance", songs.song});
        QVERIFY(third.waitForStarted());
        const QString third_name = Mpris::service + ".instance" + QString::number(third.processId());
        QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
        QVERIFY2(QTest::qWaitFor([&] { return bus->isServiceRegistered(third_name).value(); }, 15000),
                 third.readAllStandardError().constData());
        QCOMPARE(f.window.song_path, songs.other);
        Client third_client(third_name);
        QTRY_COMPARE_WITH_TIMEOUT(third_client.property(player_interface, "PlaybackStatus").toString(),
                                  QString("Playing"), 5000);
        third_client.call(root_interface, "Quit");
        QVERIFY(third.waitForFinished(10000));
        QCOMPARE(third.exitCode(), 0);
    }

    // Without a bus the program starts as before and says so once.
    void no_bus()
    {
        const QString program = qEnvironmentVariable("VELORA_BINARY_DIR") + "/velora";
        QProcess lone;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + songs.dir.filePath("no-bus"));
        lone.setProcessEnvironment(env);
        lone.start(program, {songs.song});
        QVERIFY(lone.waitForStarted());
        QByteArray err;
        QVERIFY(QTest::qWaitFor(
            [&] {
                err += lone.readAllStandardError();
                return err.contains("No D-Bus session bus");
            },
            10000));
        QCOMPARE(lone.state(), QProcess::Running);
        // Everything it wrote, up to its end, names the bus once.
        lone.terminate();
        QVERIFY(lone.waitForFinished(10000));
        err += lone.readAllStandardError();
        QCOMPARE(err.count("D-Bus"), 1);
        QCOMPARE(lone.exitStatus(), QProcess::NormalExit);
        QCOMPARE(lone.exitCode(), 0);
    }
};

QTEST_MAIN(InstanceTest)
#include "test_instance.moc"
