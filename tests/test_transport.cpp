// The song transport on the real engine (SDL's dummy driver) with generated
// files: open, play, pause, resume, stop, their messages, marks and reports.
#include <QDir>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QPen>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "app/mainwindow.h"
#include "support/asuser.h"
#include "support/audiofiles.h"
#include "support/marks.h"
#include "support/messagelog.h"

namespace {
// The song path a newly built window already holds; state_table checks that rows starting at
// "default" find exactly this path, and the rows that play it expect the open to fail.
const QString default_path = "E:/backup/veloran_pro/velora_v2/velora/beast.mp3";

// What the engine itself says about the window's channel.
QString engine_state(FMOD_CHANNEL* channel)
{
    // A failed IsPlaying query counts as "silent", the same as a channel that is not playing, so a
    // null or finished channel never reads as an error; only a failed pause query after a playing
    // answer gives "unknown".
    FMOD_BOOL is_playing = 0;
    if (FMOD_Channel_IsPlaying(channel, &is_playing) != FMOD_OK || !is_playing)
        return "silent";
    FMOD_BOOL is_paused = 0;
    if (FMOD_Channel_GetPaused(channel, &is_paused) != FMOD_OK)
        return "unknown";
    return is_paused ? "paused" : "playing";
}

// A debug line written from "FMOD error <tag>! (%d) %s\n" (the tag may name
// its operation): the code and the
// engine's text for it must agree.
bool is_engine_line(const QString& line, const QString& tag)
{
    // The lazy tag group stops at the first "! (", so a tag with spaces and brackets such as "256
    // in openfile()" is still captured whole; the line must end in a newline.
    static const QRegularExpression form("^FMOD error (.+?)! \\((-?\\d+)\\) (.*)\n$",
                                         QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = form.match(line);
    // The captured number is checked only against the text the engine gives for it, not against
    // the tag, so the tag and the text are two separate conditions.
    return m.hasMatch() && m.captured(1) == tag
           && m.captured(3) == FMOD_ErrorString(FMOD_RESULT(m.captured(2).toInt()));
}

// Songs made for the run: two of a few seconds, one that ends quickly, and one
// whose name is markup.
struct Songs {
    // "other" is written at 48000 Hz mono and the rest at 44100 Hz stereo, so moving between song
    // and other changes both rate and channel count.
    Songs()
    {
        song = dir.filePath("song.wav");
        other = dir.filePath("other.wav");
        short_song = dir.filePath("short.wav");
        odd = dir.filePath("Live <Paris> & more.wav");
        // The && chain stops at the first failed write, so ok is true only when all four files
        // exist; initTestCase ends the run otherwise.
        ok = testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 44100, 4.0, 2), 44100, 2)
             && testaudio::write_wav_int16(other, testaudio::sine(880, 0.5, 48000, 4.0, 1), 48000, 1)
             && testaudio::write_wav_int16(short_song, testaudio::sine(220, 0.5, 44100, 0.3, 2), 44100, 2)
             && testaudio::write_wav_int16(odd, testaudio::sine(330, 0.5, 44100, 4.0, 2), 44100, 2);
    }
    // Any key that is not one of the five names comes back unchanged, so "" gives an empty path
    // and a file name can be passed straight through.
    QString path(const QString& key) const
    {
        if (key == "song")
            return song;
        if (key == "other")
            return other;
        if (key == "short")
            return short_song;
        if (key == "odd")
            return odd;
        if (key == "default")
            return default_path;
        return key;
    }
    // Declared before the path fields and owned by the test object, so the files last for the
    // whole run and are removed with it.
    QTemporaryDir dir;
    QString song, other, short_song, odd;
    bool ok = false;
};

// A shown window with the menu open and the dialog seam answering from a queue;
// what the window looked like while the dialog was up is recorded.
struct Fixture {
    // Shows the window, toggles the menu into edit mode, and only then installs the dialog seam,
    // so the window's own dialog is never reached by the tests.
    explicit Fixture(const Songs& s) : songs(s)
    {
        window.show();
        // Every later "edit" action toggles again; the "edit mode off" rows expect presses to be
        // ignored after that second toggle.
        window.interaction_menu_edit_toggle();
        window.ask_song_paths = [this](QWidget* parent) -> QStringList {
            ++dialogs;
            dialog_parent = parent;
            // Taken inside the seam, so it shows what the window had already done before asking:
            // open_stops_the_song_before_the_dialog expects silent and idle, open_key expects the
            // song still playing.
            during_dialog = QStringList{window.status_label->text(), mark(window.open_button),
                                        window.playing ? "playing" : "idle", engine_state(window.channel)};
            // An empty queue answers with "", which path() returns unchanged, so the seam gives a
            // list holding one empty path; only "cancel" gives an empty list.
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer == "cancel")
                return {};
            return {songs.path(answer)};
        };
    }
    // The destructor body runs before the window member is destroyed, so the engine system is
    // released while the window still exists.
    ~Fixture() { FMOD_System_Release(window.system); }

    // "open:<key>" queues the key before pressing open, so the seam answers that press with the
    // key's path; a failing check inside only returns from run, which is why state_table checks
    // currentTestFailed after each action.
    void run(const QString& action)
    {
        if (action == "play")
            window.interaction_menu_play_pressed(nullptr);
        else if (action == "stop")
            window.interaction_menu_stop_pressed(nullptr);
        else if (action.startsWith("open:")) {
            // Drops the five characters of "open:", leaving the key.
            answers << action.mid(5);
            window.interaction_menu_open_file_pressed(nullptr);
        } else if (action == "play_song")
            QMetaObject::invokeMethod(&window, "play_song");
        else if (action == "edit")
            window.interaction_menu_edit_toggle();
        else if (action == "until_ended")
            // The frame animation notices the end of the song.
            QTRY_VERIFY_WITH_TIMEOUT(!window.playing, 5000);
        else
            QFAIL(qPrintable("unknown action " + action));
    }

    // Points at the test object's Songs, which outlives every fixture.
    const Songs& songs;
    MainWindow window;
    QStringList answers;
    // state_table expects 1 when a row opens with the menu in its first state and 0 otherwise.
    int dialogs = 0;
    QWidget* dialog_parent = nullptr;
    // Holds status text, open-button mark, "playing" or "idle", and the engine state, in that
    // order.
    QStringList during_dialog;
};

// "%song" and friends in an expected text stand for a path, escaped for rich
// text in status messages and raw elsewhere.
QString expand(QString text, const Songs& songs, bool escaped)
{
    // The keys share no prefix, so no replacement eats part of another; with escaping, "%odd"
    // becomes the path ending in "Live &lt;Paris&gt; &amp; more.wav", which is how the status
    // label holds it.
    for (const char* key : {"song", "other", "short", "odd", "default"}) {
        const QString path = songs.path(key);
        text.replace(QString("%") + key, escaped ? path.toHtmlEscaped() : path);
    }
    return text;
}
}

class TransportTest : public QObject
{
    Q_OBJECT

    Songs songs;

private slots:
    // Without the generated files every row would fail for an unrelated reason, so the run stops
    // here.
    void initTestCase() { QVERIFY2(songs.ok, "test songs could not be written"); }

    // Rows give a start path, a list of actions and the expected outcome; flags are "playing",
    // "paused", "playing paused" or "", marks are three words for the play, stop and open buttons.
    void state_table_data()
    {
        QTest::addColumn<QString>("start"); // song_path before the actions
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("status"); // "" means: the start-up message
        QTest::addColumn<QString>("flags");  // playing paused
        QTest::addColumn<QString>("marks");  // play stop open
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("song_path");
        QTest::addColumn<QStringList>("debug"); // "E<tag>" for an engine line, else the line itself

        // Shared by every row that ends with the first song playing.
        const QString playing = "<font color=\"green\">Playing</font>: %song";
        QTest::newRow("start") << "song" << QStringList{"play"} << playing << "playing"
                               << "black grey grey"
                               << "playing"
                               << "song" << QStringList{};
        // A second play while playing pauses: both flags stay set and no button is marked.
        QTest::newRow("pause") << "song" << QStringList{"play", "play"} << "<font color=\"green\">Paused</font>: %song"
                               << "playing paused"
                               << "grey grey grey"
                               << "paused"
                               << "song" << QStringList{};
        QTest::newRow("resume") << "song" << QStringList{"play", "play", "play"} << playing << "playing"
                                << "black grey grey"
                                << "playing"
                                << "song" << QStringList{};
        // Stop clears the playing flag, marks the stop button and leaves the engine silent.
        QTest::newRow("stop") << "song" << QStringList{"play", "stop"} << "<font color=\"green\">Stopped</font>: %song"
                              << ""
                              << "grey black grey"
                              << "silent"
                              << "song" << QStringList{};
        // The paused flag outlives the stop; the next row checks that it does not turn the
        // following play into a resume.
        QTest::newRow("stop while paused")
            << "song" << QStringList{"play", "play", "stop"} << "<font color=\"green\">Stopped</font>: %song"
            << "paused"
            << "grey black grey"
            << "silent"
            << "song" << QStringList{};
        // A stale paused flag must not turn the next start into a resume.
        QTest::newRow("pause, stop, play starts afresh")
            << "song" << QStringList{"play", "play", "stop", "play"} << playing << "playing"
            << "black grey grey"
            << "playing"
            << "song" << QStringList{};
        // With nothing played the stop still marks its button black, and the engine refusal is
        // both shown and logged under tag 128.
        QTest::newRow("stop before anything played")
            << "song" << QStringList{"stop"} << "<font color=\"red\">Error 128 during stop...</font>"
            << ""
            << "grey black grey"
            << "silent"
            << "song" << QStringList{"E128"};
        // The failed open leaves no stream, so the play call is refused too.
        QTest::newRow("play of a missing default path")
            << "default" << QStringList{"play"} << "<font color=\"red\">Error 12 during Stream playing...</font>"
            << ""
            << "black grey grey"
            << "silent"
            << "default" << QStringList{"E4", "E8"};
        // An open with nothing playing logs an engine line tagged "256 in openfile()" before the
        // new path; the open-while-playing rows below log only the path.
        QTest::newRow("stop, open another, play starts it")
            << "song" << QStringList{"play", "stop", "open:other", "play"}
            << "<font color=\"green\">Playing</font>: %other"
            << "playing"
            << "black grey grey"
            << "playing"
            << "other" << QStringList{"E256 in openfile()", "%other"};
        // Opening stops the song: the engine goes silent, the playing flag clears, and the stop
        // button is marked, not the open button.
        QTest::newRow("open while playing")
            << "song" << QStringList{"play", "open:other"} << "<font color=\"green\">Opened file</font>: %other"
            << ""
            << "grey black grey"
            << "silent"
            << "other" << QStringList{"%other"};
        // The paused flag survives the open, just as it survives a stop.
        QTest::newRow("open while paused")
            << "song" << QStringList{"play", "play", "open:other"} << "<font color=\"green\">Opened file</font>: %other"
            << "paused"
            << "grey black grey"
            << "silent"
            << "other" << QStringList{"%other"};
        // A cancel still stops the song and logs one empty line, but keeps the old path.
        QTest::newRow("cancelled open") << "song" << QStringList{"play", "open:cancel"}
                                        << "<font color=\"red\">Opening failed...</font>"
                                        << ""
                                        << "grey black grey"
                                        << "silent"
                                        << "song" << QStringList{""};
        // The path kept by the cancel is played from the start.
        QTest::newRow("play after a cancelled open restarts the song")
            << "song" << QStringList{"play", "open:cancel", "play"} << "<font color=\"green\">Playing</font>: %song"
            << "playing"
            << "black grey grey"
            << "playing"
            << "song" << QStringList{""};
        // Nothing was played or stopped, so all three marks stay grey, unlike the rows that open
        // after a play.
        QTest::newRow("open before anything played")
            << "default" << QStringList{"open:song"} << "<font color=\"green\">Opened file</font>: %song"
            << ""
            << "grey grey grey"
            << "silent"
            << "song" << QStringList{"E256 in openfile()", "%song"};
        // The short file ends within the wait; the window then shows "Finished" and clears flags
        // and marks.
        QTest::newRow("song ends by itself")
            << "short" << QStringList{"play", "until_ended"} << "<font color=\"green\">Finished</font>: %short"
            << ""
            << "grey grey grey"
            << "silent"
            << "short" << QStringList{};
        QTest::newRow("song ends, then play starts it again")
            << "short" << QStringList{"play", "until_ended", "play"} << "<font color=\"green\">Playing</font>: %short"
            << "playing"
            << "black grey grey"
            << "playing"
            << "short" << QStringList{};
        // The status holds the escaped name, while the log line holds it raw.
        QTest::newRow("markup in the path is shown as text")
            << "song" << QStringList{"open:odd", "play"} << "<font color=\"green\">Playing</font>: %odd"
            << "playing"
            << "black grey grey"
            << "playing"
            << "odd" << QStringList{"E256 in openfile()", "%odd"};
        // Edit mode is toggled off first, yet play_song still starts the song, leaving all marks
        // grey.
        QTest::newRow("play_song ignores edit mode and marks")
            << "song" << QStringList{"edit", "play_song"} << playing << "playing"
            << "grey grey grey"
            << "playing"
            << "song" << QStringList{};
        // play_song leaves an empty path alone; the play button tries it and fails.
        QTest::newRow("play_song with an empty path does nothing") << "" << QStringList{"play_song"} << ""
                                                                   << ""
                                                                   << "grey grey grey"
                                                                   << "silent"
                                                                   << "" << QStringList{};
        // The play button does try the empty path, failing as the missing default path does.
        QTest::newRow("play with an empty path fails")
            << "" << QStringList{"play"} << "<font color=\"red\">Error 12 during Stream playing...</font>"
            << ""
            << "black grey grey"
            << "silent"
            << "" << QStringList{"E4", "E8"};
        // No press has any effect, and the end check expects no dialog either.
        QTest::newRow("edit mode off: nothing changes")
            << "song" << QStringList{"edit", "play", "stop", "open:other"} << ""
            << ""
            << "grey grey grey"
            << "silent"
            << "song" << QStringList{};
        // The song started before the toggle keeps playing through the ignored presses.
        QTest::newRow("edit mode off while playing: nothing changes")
            << "song" << QStringList{"play", "edit", "play", "stop", "open:other"} << playing << "playing"
            << "black grey grey"
            << "playing"
            << "song" << QStringList{};
    }

    // Each row builds a fresh window, runs its actions and compares status, flags, marks, engine
    // state, path, log lines and dialog count.
    void state_table()
    {
        QFETCH(QString, start);
        QFETCH(QStringList, actions);
        QFETCH(QString, status);
        QFETCH(QString, flags);
        QFETCH(QString, marks);
        QFETCH(QString, engine);
        QFETCH(QString, song_path);
        QFETCH(QStringList, debug);

        Fixture f(songs);
        MainWindow& w = f.window;
        // A "default" row keeps the window's own start-up path; the next line checks it in every
        // case.
        if (start != "default")
            w.song_path = QFile::encodeName(songs.path(start));
        QCOMPARE(w.song_path, songs.path(start));
        // Read before any action, since an empty expected status means this text is unchanged.
        const QString startup_status = w.status_label->text();

        // Made after the window and its start path, so the lines compared are those the actions
        // write.
        MessageLog log;
        for (const QString& action : actions) {
            f.run(action);
            // A failed action only returned from run; stopping here keeps the later checks from
            // running on a half-done sequence.
            if (QTest::currentTestFailed())
                return;
        }

        QCOMPARE(w.status_label->text(), status.isEmpty() ? startup_status : expand(status, songs, true));
        // Both flags set give "playing paused", paused alone gives "paused", neither gives "".
        QCOMPARE(
            QString("%1%2").arg(w.playing ? "playing" : "").arg(w.paused ? (w.playing ? " paused" : "paused") : ""),
            flags);
        QCOMPARE(mark(w.play_button) + " " + mark(w.stop_button) + " " + mark(w.open_button), marks);
        QCOMPARE(engine_state(w.channel), engine);
        QCOMPARE(w.song_path, songs.path(song_path));

        // Sizes are compared first, so the loop below never indexes past the log.
        QCOMPARE(log.lines.size(), debug.size());
        for (int i = 0; i < debug.size(); ++i) {
            if (debug[i].startsWith("E"))
                QVERIFY2(is_engine_line(log.lines[i], debug[i].mid(1)), qPrintable(log.lines[i]));
            else
                QCOMPARE(log.lines[i], expand(debug[i], songs, false));
        }

        // No row has more than one open, so the expected count is 0 or 1; an "edit" action
        // anywhere in the row means the presses were ignored.
        const bool opened =
            std::any_of(actions.begin(), actions.end(), [](const QString& a) { return a.startsWith("open:"); });
        const bool menu_open_at_open = !actions.contains("edit");
        QCOMPARE(f.dialogs, opened && menu_open_at_open ? 1 : 0);
    }

    // While the dialog is up the song is silent, the open button black, the
    // frames no longer query the channel, and the dialog belongs to the window.
    void open_stops_the_song_before_the_dialog()
    {
        Fixture f(songs);
        f.window.song_path = QFile::encodeName(songs.song);
        f.window.interaction_menu_play_pressed(nullptr);
        QCOMPARE(engine_state(f.window.channel), QString("playing"));
        // Non-zero peaks make their reset by the open visible.
        f.window.bass_peak = f.window.guitar_peak = f.window.high_peak = 0.5;

        f.run("open:other");
        QCOMPARE(f.during_dialog,
                 (QStringList{"<font color=\"green\">Opening file...</font>", "black", "idle", "silent"}));
        // The seam is given the window itself as the dialog's parent.
        QCOMPARE(f.dialog_parent, &f.window);
        QCOMPARE(f.window.bass_peak, 0.0);
        QCOMPARE(f.window.guitar_peak, 0.0);
        QCOMPARE(f.window.high_peak, 0.0);

        // A cancelled open keeps the peaks.
        f.window.bass_peak = f.window.guitar_peak = f.window.high_peak = 0.5;
        // With nothing playing, a cancelled open leaves the peaks as set.
        f.run("open:cancel");
        QCOMPARE(f.window.bass_peak, 0.5);
        QCOMPARE(f.window.guitar_peak, 0.5);
        QCOMPARE(f.window.high_peak, 0.5);
    }

    // Each failing start or stop: the red status as it always read and,
    // beside it, the first failing call's reason in plain words; the title
    // names no song, and the next green status clears the reason.
    void reasons_data()
    {
        // "Space" and "S" are keys pressed before any song; every other value names a file or
        // folder prepared in a fresh directory.
        QTest::addColumn<QString>("input"); // a file made below, or a key before any song
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("reason");
        const QString stream = "<font color=\"red\">Error 12 during Stream playing...</font>";
        QTest::newRow("missing file") << "missing.mp3" << stream << "file not found";
        QTest::newRow("text file named .mp3")
            << "text.mp3" << stream << "not an audio file, or a format Velora cannot play";
        QTest::newRow("folder") << "folder" << stream << "not a regular file: a folder, a FIFO, a device or a socket";
        QTest::newRow("FIFO") << "fifo.mp3" << stream << "not a regular file: a folder, a FIFO, a device or a socket";
        QTest::newRow("empty file") << "empty.mp3" << stream << "an empty file, not a song";
        QTest::newRow("unreadable file") << "locked.mp3" << stream << "permission denied";
        QTest::newRow("Space before any song") << "Space" << stream << "no song yet: press Ctrl+O or drop a song here";
        QTest::newRow("S before any song") << "S"
                                           << "<font color=\"red\">Error 128 during stop...</font>"
                                           << "nothing is open or playing";
    }

    void reasons()
    {
        QFETCH(QString, input);
        QFETCH(QString, status);
        QFETCH(QString, reason);
        // Only the unreadable-file row goes through this macro.
        if (input == "locked.mp3")
            RUN_ROW_AS_NOBODY_IF_PRIVILEGED();

        QTemporaryDir dir;
        const QString path = dir.filePath(input);
        // True only if the file opens and every byte is written; empty bytes write 0 of 0, which
        // yields an empty file.
        const auto write = [&path](const QByteArray& bytes) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
        // missing.mp3 is never created, so its path points to nothing inside the fresh directory.
        if (input == "text.mp3")
            QVERIFY(write("These are the words of a song, not its sound.\n"));
        else if (input == "empty.mp3")
            QVERIFY(write({}));
        else if (input == "folder")
            QVERIFY(QDir(dir.path()).mkdir(input));
        else if (input == "fifo.mp3")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (input == "locked.mp3") {
            QVERIFY(QFile::copy(songs.song, path));
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            // Checked before the window tries the file, so a process that can still read it fails
            // here rather than with a different reason.
            QVERIFY(!QFileInfo(path).isReadable());
        }

        Fixture f(songs);
        MainWindow& w = f.window;
        // Kept alive through the row; its lines are never checked.
        MessageLog quiet;
        // Before anything has played, the time label holds the drop hint.
        QCOMPARE(w.time_label->text(), QString("Drop a song here or press Ctrl+O"));
        // The keys call the window's slots directly, as in the other tests.
        if (input == "Space")
            w.toggle_play();
        else if (input == "S")
            w.stop_song();
        else {
            // A song plays first: the failed start must not leave its name behind.
            w.open_and_play(QFile::encodeName(songs.song));
            QVERIFY(w.playing);
            w.open_and_play(QFile::encodeName(path));
            QVERIFY(!w.playing);
        }
        QCOMPARE(w.status_label->text(), status);
        // A song that fails is named after its reason.
        const bool song = input != "Space" && input != "S";
        // A failing file's reason ends with the name as given, e.g. "file not found: missing.mp3",
        // not the full path.
        QCOMPARE(w.reason_label->text(), song ? reason + ": " + input : reason);
        QVERIFY(w.reason_label->isVisible());
        // The title falls back to the bare window name.
        QCOMPARE(w.windowTitle(), QString("Velora"));

        // A good start clears the reason and puts the file name in front of the window name.
        w.open_and_play(QFile::encodeName(songs.song));
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Playing</font>: " + songs.song.toHtmlEscaped());
        QCOMPARE(w.reason_label->text(), QString());
        QCOMPARE(w.windowTitle(), QString::fromUtf8("song.wav \u2014 Velora"));
    }

    // The open key, unlike the open button: the song plays on while the
    // dialog is open; Cancel changes nothing; a chosen song plays at once,
    // by the path a dropped one takes.
    void open_key_data()
    {
        // Each row answers the dialog, then names the status and the title prefix expected
        // afterwards.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::newRow("cancel") << "cancel"
                                << "<font color=\"green\">Playing</font>: %song"
                                << "song.wav";
        QTest::newRow("another song") << "other"
                                      << "<font color=\"green\">Playing</font>: %other"
                                      << "other.wav";
    }

    void open_key()
    {
        QFETCH(QString, answer);
        QFETCH(QString, status);
        QFETCH(QString, title);
        Fixture f(songs);
        MainWindow& w = f.window;
        w.open_and_play(QFile::encodeName(songs.song));
        // Waiting for a position above zero lets the later check show that the song carried on
        // rather than restarted.
        QTRY_VERIFY(w.position_ms() > 0);
        const qint64 before_dialog = w.position_ms();

        f.answers << answer;
        // The key's route, unlike the open button, leaves the song playing and the open button
        // grey while the dialog is up.
        w.choose_and_play();
        QCOMPARE(f.dialogs, 1);
        QCOMPARE(f.during_dialog, (QStringList{"<font color=\"green\">Playing</font>: " + songs.song.toHtmlEscaped(),
                                               "grey", "playing", "playing"}));
        QCOMPARE(w.status_label->text(), expand(status, songs, true));
        QCOMPARE(w.reason_label->text(), QString());
        QCOMPARE(engine_state(w.channel), QString("playing"));
        QCOMPARE(w.windowTitle(), title + QString::fromUtf8(" \u2014 Velora"));
        // After a cancel the position has not gone back; a new song starts at 0:00 of its four
        // seconds.
        if (answer == "cancel")
            QVERIFY(w.position_ms() >= before_dialog);
        else
            QCOMPARE(w.time_label->text(), QString("0:00 / 0:04"));
    }

    // An engine refusal of the pause query is reported and changes nothing.
    void pause_query_failure()
    {
        Fixture f(songs);
        f.window.song_path = QFile::encodeName(songs.song);
        f.run("play");
        f.run("stop");
        // A stale channel with the playing flag set, as after an outside stop.
        f.window.playing = true;
        MessageLog log;
        f.run("play");
        // The refusal is reported under tag 16, the flag stays set and no mark is added.
        QCOMPARE(f.window.status_label->text(), QString("<font color=\"red\">Error 16 during play...</font>"));
        QCOMPARE(log.lines.size(), 1);
        QVERIFY2(is_engine_line(log.lines[0], "16"), qPrintable(log.lines[0]));
        QVERIFY(f.window.playing);
        QCOMPARE(mark(f.window.play_button), QString("grey"));
    }

    // Each start replaces the stream; the replaced one must be freed.
    void no_stream_left_behind()
    {
        Fixture f(songs);
        MessageLog quiet;
        // Starts at -1 so a count that was never written cannot pass the last check.
        int count = -1;
        for (int cycle = 0; cycle < 100; ++cycle) {
            // Even cycles open other and odd cycles open song, so each open changes the path.
            f.run(cycle % 2 ? "open:song" : "open:other");
            f.run("play");
            QVERIFY2(f.window.playing, qPrintable(f.window.status_label->text()));
            f.run("stop");
            QCOMPARE(FMOD_System_GetStreamCount(f.window.system, &count), FMOD_OK);
            // After a stop the stopped song's stream is still held until the next start replaces
            // it, so at most one is counted.
            QVERIFY2(count <= 1, qPrintable(QString("cycle %1: %2 streams").arg(cycle).arg(count)));
        }
        // The last stopped song's stream is still the one counted.
        QCOMPARE(count, 1);

        // A failed start leaves none at all.
        f.window.song_path = QFile::encodeName(default_path);
        // The failed start frees the stream held from the last cycle and leaves none of its own.
        f.run("play");
        QCOMPARE(FMOD_System_GetStreamCount(f.window.system, &count), FMOD_OK);
        QCOMPARE(count, 0);
    }
};

// Supplies main, creating the application object the window needs and running every slot above.
QTEST_MAIN(TransportTest)
#include "test_transport.moc"
