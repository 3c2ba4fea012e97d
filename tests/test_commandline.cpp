// The command line: the real program's --help, --version and usage errors,
// FILE at start-up through the open and play path, and SIGINT/SIGTERM.
#include <QGraphicsRectItem>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "app/commandline.h"
#include "app/keys.h"
#include "app/mainwindow.h"
#include "support/audiofiles.h"
#include "support/files.h"
#include "support/marks.h"

namespace {
// Result of one run of the program; code stays -1 and both texts empty when it did not finish
// normally.
struct Run {
    int code = -1;
    QString out, err;
};

// Runs the built program and waits up to 30 s; a timeout or crash returns the untouched Run, so
// any comparison of the exit code fails.
Run run(const QStringList& arguments)
{
    QProcess process;
    process.start(testfiles::program(), arguments);
    Run r;
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit)
        return r;
    r.code = process.exitCode();
    r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(process.readAllStandardError());
    return r;
}
}

class CommandLineTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // out must occur somewhere on stdout; an empty err means stderr must be empty, otherwise
    // stderr must start with it and mention --help.
    void program_exits_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out"); // a line the output holds
        QTest::addColumn<QString>("err");

        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: "
                                << "";
        QTest::newRow("-h") << QStringList{"-h"} << 0 << "Keys in the main window:"
                            << "";
        // The literal and VELORA_VERSION join at compile time, so the printed version must be the
        // one this test was built with.
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "Velora " VELORA_VERSION << "";
        // Usage errors exit with 2; the message quotes the option without its dashes.
        QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << ""
                                        << "velora: Unknown option 'bogus'.";
        QTest::newRow("two devices") << QStringList{"--listen", "a", "b"} << 2 << ""
                                     << "velora: Only one DEVICE can be given; got 2.";
        QTest::newRow("--help lists the render options") << QStringList{"--help"} << 0 << "--settings <FILE>"
                                                         << "";
        // Render rows: output options need --render, and several songs need a folder for -o.
        QTest::newRow("a render option without --render") << QStringList{"-o", "out.mp4", "a.ogg"} << 2 << ""
                                                          << "velora: --output goes with --render SONG";
        QTest::newRow("two songs to a file") << QStringList{"--render", "a.ogg", "-o", "out.mp4", "b.ogg"} << 2 << ""
                                             << "velora: with several songs, -o must name a folder: out.mp4";
        QTest::newRow("--enqueue without a file") << QStringList{"--enqueue"} << 2 << ""
                                                  << "velora: --enqueue needs a FILE to add";
        QTest::newRow("-e with --listen") << QStringList{"-e", "--listen"} << 2 << ""
                                          << "velora: --enqueue does not go with --listen";
        QTest::newRow("-e with --render") << QStringList{"-e", "--render", "a.ogg", "-o", "out.mp4"} << 2 << ""
                                          << "velora: --enqueue does not go with --render";
    }

    // No window opens: the program ends by itself even without a display.
    void program_exits()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        // An empty out is contained in any text, so for those rows only the code and stderr are
        // checked.
        const Run r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2(r.out.contains(out), qPrintable(r.out));
        if (err.isEmpty())
            QCOMPARE(r.err, QString());
        else
            QVERIFY2(r.err.startsWith(err) && r.err.contains("--help"), qPrintable(r.err));
        // A usage error prints no usage on stdout.
        if (code != 0)
            QCOMPARE(r.out, QString());
    }

    // Each binding's help text and every one of its keys, in PortableText form, must appear in
    // --help, so a binding added to key_bindings() without showing up there fails.
    void help_lists_every_key()
    {
        const Run r = run({"--help"});
        // QVERIFY2 shows the missing help text when it fails.
        for (const KeyBinding& binding : key_bindings()) {
            QVERIFY2(r.out.contains(binding.help), binding.help);
            for (const QKeySequence& key : binding.keys)
                QVERIFY(r.out.contains(key.toString(QKeySequence::PortableText)));
        }
    }

    // Arguments start with the program's name, as argv does; exit marks a command line the parser
    // refuses.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("listen");
        QTest::addColumn<QString>("device");
        QTest::addColumn<bool>("exit");
        QTest::newRow("nothing") << QStringList{"velora"} << QStringList() << false << "" << false;
        QTest::newRow("a file") << QStringList{"velora", "song.ogg"} << QStringList{"song.ogg"} << false << "" << false;
        QTest::newRow("a file after --") << QStringList{"velora", "--", "--odd.ogg"} << QStringList{"--odd.ogg"}
                                         << false << "" << false;
        QTest::newRow("a name with spaces")
            << QStringList{"velora", "my song.mp3"} << QStringList{"my song.mp3"} << false << "" << false;
        QTest::newRow("several files, in order") << QStringList{"velora", "b.ogg", "a.ogg", "album"}
                                                 << QStringList{"b.ogg", "a.ogg", "album"} << false << "" << false;
        QTest::newRow("--listen") << QStringList{"velora", "--listen"} << QStringList() << true << "" << false;
        QTest::newRow("--listen DEVICE") << QStringList{"velora", "--listen", "Monitor of Built-in Audio"}
                                         << QStringList() << true << "Monitor of Built-in Audio" << false;
        QTest::newRow("DEVICE --listen") << QStringList{"velora", "USB Mic", "--listen"} << QStringList() << true
                                         << "USB Mic" << false;
        // An empty DEVICE, more than one DEVICE, and a value joined to --listen with "=" are each
        // refused.
        QTest::newRow("--listen empty DEVICE")
            << QStringList{"velora", "--listen", ""} << QStringList() << true << "" << true;
        QTest::newRow("--listen two devices")
            << QStringList{"velora", "--listen", "a", "b"} << QStringList() << true << "" << true;
        QTest::newRow("--listen=value") << QStringList{"velora", "--listen=USB Mic"} << QStringList() << false << ""
                                        << true;
    }

    // For refused rows only files and exit are compared; listen and device are not checked there.
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QFETCH(bool, listen);
        QFETCH(QString, device);
        QFETCH(bool, exit);
        // Expected files pass through paths_of_text, the same conversion used for names on the
        // real command line.
        const CommandLine line = parse_command_line(arguments);
        QCOMPARE(line.files, paths_of_text(files));
        QCOMPARE(line.exit, exit);
        if (!exit) {
            QCOMPARE(line.listen, listen);
            QCOMPARE(line.device, device);
            // A window of its own: a running one would not listen.
            QCOMPARE(line.new_instance, listen);
        }
    }

    // -e or --enqueue, anywhere among the files, asks to add them all.
    void enqueue_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("enqueue");
        QTest::newRow("-e first") << QStringList{"velora", "-e", "b.ogg", "album"} << true;
        QTest::newRow("--enqueue last") << QStringList{"velora", "b.ogg", "album", "--enqueue"} << true;
        QTest::newRow("without it") << QStringList{"velora", "b.ogg", "album"} << false;
    }

    void enqueue()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, enqueue);
        const CommandLine line = parse_command_line(arguments);
        QVERIFY(!line.exit);
        // The flag is taken wherever it stands and never counted as a file.
        QCOMPARE(line.files, paths_of_text({"b.ogg", "album"}));
        QCOMPARE(line.enqueue, enqueue);
    }

    // A name that is not UTF-8 (Latin-1 from an old disk) reaches the queue
    // with its bytes, beside options and a UTF-8 name.
    void argv_keeps_a_names_bytes()
    {
        // latin1 and half are not valid UTF-8: half ends with a lead byte and no continuation.
        QByteArray latin1("caf\xe9 \xff.ogg"), utf8("caf\xc3\xa9.ogg"), half("x\xc3");
        char program[] = "velora";
        char* argv[] = {program, latin1.data(), utf8.data(), half.data()};
        // Built from argc/argv as main receives them; comparing against the raw bytes shows none
        // was re-encoded.
        const CommandLine line = parse_command_line(arguments_of(4, argv));
        QCOMPARE(line.files, (SongPaths{latin1, utf8, half}));
    }

    // FILE takes the path of the menu's open and play: the status of the
    // step that failed, in red, and the program goes on.
    void file_at_start_data()
    {
        // %path stands for the song's path, HTML-escaped; marks are the play, stop and open
        // buttons' outlines in that order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("marks");
        // A playable file, a missing file and a text file each give the same three marks; only the
        // status differs.
        QTest::newRow("a song") << "song.wav"
                                << "<font color=\"green\">Playing</font>: %path"
                                << "black grey grey";
        QTest::newRow("missing") << "missing.ogg"
                                 << "<font color=\"red\">Error 12 during Stream playing...</font>"
                                 << "black grey grey";
        QTest::newRow("not audio") << "notes.txt"
                                   << "<font color=\"red\">Error 12 during Stream playing...</font>"
                                   << "black grey grey";
    }

    void file_at_start()
    {
        QFETCH(QString, name);
        QFETCH(QString, status);
        QFETCH(QString, marks);
        const QString path = dir.filePath(name);
        // Written on every row so the "a song" row finds a WAV: 2 s of 440 Hz at amplitude 0.5,
        // 8000 Hz mono.
        QVERIFY(testaudio::write_wav_int16(dir.filePath("song.wav"), testaudio::sine(440, 0.5, 8000, 2.0, 1), 8000, 1));
        QFile notes(dir.filePath("notes.txt"));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("not a song\n");
        notes.close();

        MainWindow window;
        // The file goes through parse_command_line and open_queue, the same route as a FILE given
        // at start-up.
        window.open_queue(parse_command_line({"velora", path}).files);
        // The status label holds HTML, so the path is compared escaped.
        QCOMPARE(window.status_label->text(), QString(status).replace("%path", path.toHtmlEscaped()));
        QCOMPARE(mark(window.play_button) + " " + mark(window.stop_button) + " " + mark(window.open_button), marks);
        // The path is kept even when opening or playing failed.
        QCOMPARE(window.song_path, path);
        FMOD_System_Release(window.system);
    }

    // SIGINT and SIGTERM end a playing program as closing it does: exit 0.
    void termination_signals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }

    // A 20 s song, so the program is still playing when the signal arrives.
    void termination_signals()
    {
        QFETCH(int, signal);
        const QString song = dir.filePath("long.wav");
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 8000, 20.0, 1), 8000, 1));
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings go to a folder of the test's own.
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        process.setProcessEnvironment(env);
        // Merged channels let the wait below find the printed path whichever stream carries it.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(testfiles::program(), {song});
        QVERIFY(process.waitForStarted());
        // Signals sent before the handler is in place end it at once. The
        // handler is installed before the song is opened, whose path is
        // printed; earlier lines (Qt's own warnings) can come well before,
        // and a loaded machine took over 500 ms from those to the handler.
        QByteArray output;
        // Reads until the song's name appears or 20 s pass with no output.
        while (!output.contains("long.wav") && process.waitForReadyRead(20000))
            output += process.readAll();
        QVERIFY2(output.contains("long.wav"), output.constData());
        // The global ::kill sends the signal itself; 0 means it was delivered.
        QCOMPARE(::kill(pid_t(process.processId()), signal), 0);
        QVERIFY(process.waitForFinished(20000));
        output += process.readAll();
        // NormalExit with code 0 shows the handler ended the program; death by the signal would be
        // a crash exit.
        QVERIFY2(process.exitStatus() == QProcess::NormalExit, output.constData());
        QVERIFY2(process.exitCode() == 0, output.constData());
    }
};

// QTEST_MAIN sets up the widget application MainWindow needs; the moc include is required because
// the class is declared in this file.
QTEST_MAIN(CommandLineTest)
#include "test_commandline.moc"
