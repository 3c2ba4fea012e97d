// The main window's keys on the real window and engine (SDL's dummy driver):
// each key does what its button does, with the same status and marks.
#include <QGraphicsRectItem>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "app/keys.h"
#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "settings/settings.h"
#include "support/audiofiles.h"
#include "support/marks.h"

namespace {

// Two WAV files in a temporary directory, written once when the test object is built and shared by
// every Fixture. ok turns false if either write fails, and initTestCase stops the run before any
// row in that case.
struct Songs {
    Songs()
    {
        // Both paths point into dir, so the files are removed with the directory when Songs is
        // destroyed at the end of the run.
        song = dir.filePath("song.wav");
        other = dir.filePath("other.wav");
        // Long enough for a 30-second seek; 8 kHz mono keeps it small.
        ok = testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 8000, 40.0, 1), 8000, 1)
             && testaudio::write_wav_int16(other, testaudio::sine(880, 0.5, 8000, 2.0, 1), 8000, 1);
    }
    QTemporaryDir dir;
    QString song, other;
    bool ok = false;
};

// Gives each row a fresh main window, so its keys start from the window's initial state rather
// than from what earlier rows left. The window's song is the 40-second file. The open dialog is
// replaced by a lambda that counts its calls and returns the other file, so Ctrl+O runs with no
// dialog shown.
struct Fixture {
    explicit Fixture(const Songs& songs)
    {
        window.song_path = songs.song;
        // Captures this and songs by reference: songs is a member of the test object and outlives
        // every fixture, and dialogs lives in the fixture that owns the window.
        window.ask_song_paths = [this, &songs](QWidget*) {
            ++dialogs;
            return QStringList{songs.other};
        };
        window.show();
        window.activateWindow();
        // Keys are sent to the active window, and keys() fails a row when the window never became
        // active instead of sending keys nowhere.
        active = QTest::qWaitForWindowActive(&window);
    }
    // The body runs before the window member is destroyed, so the window's FMOD system is released
    // while the window still exists.
    ~Fixture() { FMOD_System_Release(window.system); }

    // What a row can check, as text.
    QMap<QString, QString> state()
    {
        MainWindow& w = window;
        // Starts at -1 so that, if the call leaves it untouched, the row sees "none" rather than a
        // stale number.
        float level = -1;
        FMOD_Channel_GetVolume(w.channel, &level);
        // Every value is turned into text, so one QCOMPARE of strings checks any field and a
        // failure prints both sides.
        return {
            {"status", w.status_label->text()},
            {"message", w.ui->statusBar->currentMessage()},
            {"marks", mark(w.play_button) + " " + mark(w.stop_button) + " " + mark(w.open_button)},
            {"flags", QString(w.playing ? "playing" : "") + (w.paused ? " paused" : "")},
            {"fullscreen", QString::number(w.fullscreen)},
            {"preset", QString::number(w.preset)},
            {"colour", QString::number(w.color_preset)},
            {"edit", QString::number(w.edit_mode)},
            // The menu square and the frame-rate text, as the opacity they show.
            {"bright", QString("%1 %2").arg(w.edit_button->opacity()).arg(w.fps_text->opacity())},
            {"volume", QString::number(std::lround(w.volume * 100))},
            {"muted", QString::number(w.muted)},
            {"offset", QString("%1 ms, box %2 ms")
                           .arg(w.picture_offset_ms)
                           .arg(w.settings->findChild<QSpinBox*>("picture_offset")->value())},
            {"level", level < 0 ? "none" : QString::number(level, 'f', 2)},
            {"settings", w.settings->isVisible() ? "shown" : "hidden"},
            {"window", w.isVisible() ? "shown" : "closed"},
            {"dialogs", QString::number(dialogs)},
            {"song", QFileInfo(w.song_path).fileName()},
        };
    }

    // Declared before dialogs and active; members are built in this order, and the lambda set in
    // the constructor body only runs later.
    MainWindow window;
    int dialogs = 0;
    bool active = false;
};

}

// Sends keys to the real window and compares the result with the shown state. It also checks the
// key table against the window's actions, the on-scene tooltips and the README.
class KeysTest : public QObject
{
    Q_OBJECT

    Songs songs;

private slots:
    // Without both files no row could play or open anything, so the run stops here.
    void initTestCase() { QVERIFY(songs.ok); }

    void keys_data()
    {
        // Each entry is a key sequence in portable text, sent in order.
        QTest::addColumn<QStringList>("keys");
        // "name=value" pairs; "position=N" holds for N to N+1.5 s.
        QTest::addColumn<QStringList>("expected");

        // %song is replaced by the HTML-escaped song path before comparing, because the status
        // label holds rich text.
        const QString playing = "status=<font color=\"green\">Playing</font>: %song";
        QTest::newRow("Space plays") << QStringList{"Space"}
                                     << QStringList{playing, "marks=black grey grey", "flags=playing"};
        QTest::newRow("Space pauses") << QStringList{"Space", "Space"}
                                      << QStringList{"status=<font color=\"green\">Paused</font>: %song",
                                                     "marks=grey grey grey", "flags=playing paused"};
        QTest::newRow("Space resumes") << QStringList{"Space", "Space", "Space"}
                                       << QStringList{playing, "marks=black grey grey", "flags=playing"};
        QTest::newRow("S stops") << QStringList{"Space", "S"}
                                 << QStringList{"status=<font color=\"green\">Stopped</font>: %song",
                                                "marks=grey black grey", "flags="};
        // Unlike the open button, the key plays what it opens.
        QTest::newRow("Ctrl+O opens and plays")
            << QStringList{"Space", "Ctrl+O"}
            << QStringList{"status=<font color=\"green\">Playing</font>: %other", "dialogs=1", "song=other.wav",
                           "flags=playing", "marks=black grey grey"};
        QTest::newRow("F11 goes full screen") << QStringList{"F11"} << QStringList{"fullscreen=1"};
        QTest::newRow("F goes full screen") << QStringList{"F"} << QStringList{"fullscreen=1"};
        QTest::newRow("F then F11 comes back") << QStringList{"F", "F11"} << QStringList{"fullscreen=0"};
        QTest::newRow("Escape leaves full screen") << QStringList{"F", "Esc"} << QStringList{"fullscreen=0"};
        QTest::newRow("Escape in a window changes nothing") << QStringList{"Esc"} << QStringList{"fullscreen=0"};
        // Playback keeps running between the key and the check, so a position row passes anywhere
        // from N to N+1.5 s.
        QTest::newRow("Right seeks 5 s") << QStringList{"Space", "Right"} << QStringList{"position=5", playing};
        QTest::newRow("Shift+Right seeks 30 s") << QStringList{"Space", "Shift+Right"} << QStringList{"position=30"};
        QTest::newRow("Left seeks back 5 s")
            << QStringList{"Space", "Shift+Right", "Left"} << QStringList{"position=25"};
        // Right goes to 5 s and the 30-second step back would reach -25 s, so the seek stops at 0.
        QTest::newRow("Shift+Left stops at the start")
            << QStringList{"Space", "Right", "Shift+Left"} << QStringList{"position=0"};
        QTest::newRow("a seek while paused stays paused")
            << QStringList{"Space", "Space", "Right"} << QStringList{"position=5", "flags=playing paused"};
        QTest::newRow("Right with nothing playing does nothing")
            << QStringList{"Right"} << QStringList{"flags=", "position=0"};
        QTest::newRow("Down lowers the volume 5 %")
            << QStringList{"Space", "Down"} << QStringList{"volume=95", "level=0.95", "message=Volume 95 %"};
        // The volume starts at 100 %, so Up has nowhere to go and stays there.
        QTest::newRow("Up stops at 100 %") << QStringList{"Up"} << QStringList{"volume=100", "message=Volume 100 %"};
        QTest::newRow("Down, Down, Up") << QStringList{"Down", "Down", "Up"} << QStringList{"volume=95"};
        QTest::newRow("M mutes") << QStringList{"Space", "M"}
                                 << QStringList{"muted=1", "level=0.00", "message=Muted", "volume=100"};
        QTest::newRow("M twice unmutes") << QStringList{"Space", "M", "M"}
                                         << QStringList{"muted=0", "level=1.00", "message=Volume 100 %"};
        // The two Downs happen before anything plays; level 0.90 shows that the channel started by
        // Space takes the volume already set.
        QTest::newRow("a new song keeps the volume")
            << QStringList{"Down", "Down", "Space"} << QStringList{"level=0.90", playing};
        QTest::newRow("Ctrl+= delays the picture 10 ms")
            << QStringList{"Ctrl+=", "Ctrl+="}
            << QStringList{"offset=20 ms, box 20 ms", "message=Picture offset +20 ms"};
        // +10 - 10 - 10 gives -10 ms, and the spin box in the settings follows the value.
        QTest::newRow("Ctrl+- brings it forward 10 ms")
            << QStringList{"Ctrl+=", "Ctrl+-", "Ctrl+-"}
            << QStringList{"offset=-10 ms, box -10 ms", "message=Picture offset -10 ms"};
        QTest::newRow("the keypad's + and -")
            << QStringList{"Num++", "Num++", "Num+-"} << QStringList{"offset=10 ms, box 10 ms"};
        // Thirty-one steps of -10 ms would reach -310 ms; the value stops at -300 ms and the
        // message says so.
        QStringList past_the_limit(31, "Num+-");
        QTest::newRow("-300 ms is the limit")
            << past_the_limit
            << QStringList{"offset=-300 ms, box -300 ms", "message=Picture offset -300 ms (the limit)"};
        QTest::newRow("1 takes preset 1") << QStringList{"1"} << QStringList{"preset=1"};
        QTest::newRow("3 takes preset 3") << QStringList{"3"} << QStringList{"preset=3"};
        // Pressing the same number again returns the preset to 0.
        QTest::newRow("2 twice leaves the preset") << QStringList{"2", "2"} << QStringList{"preset=0"};
        QTest::newRow("Shift+1 takes colour preset 1") << QStringList{"Shift+1"} << QStringList{"colour=1", "preset=0"};
        QTest::newRow("Shift+3 takes colour preset 3") << QStringList{"Shift+3"} << QStringList{"colour=3"};
        QTest::newRow("E opens the menu") << QStringList{"E"} << QStringList{"edit=1", "bright=0.8 0.8"};
        // With the pointer away from the square, closed means faint.
        QTest::newRow("E twice closes it") << QStringList{"E", "E"} << QStringList{"edit=0", "bright=0.1 0.1"};
        QTest::newRow("Ctrl+Comma shows the settings") << QStringList{"Ctrl+,"} << QStringList{"settings=shown"};
        QTest::newRow("Ctrl+Q closes the window") << QStringList{"Ctrl+Q"} << QStringList{"window=closed"};
    }

    void keys()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, expected);
        // A new fixture per row, destroyed at the row's end together with its FMOD system.
        Fixture f(songs);
        QVERIFY(f.active);
        for (const QString& key : keys) {
            // A string that does not parse gives an empty sequence, and the row then fails and
            // names the key.
            const QKeySequence sequence = QKeySequence::fromString(key, QKeySequence::PortableText);
            QVERIFY2(!sequence.isEmpty(), qPrintable(key));
            QTest::keySequence(&f.window, sequence);
        }
        const QMap<QString, QString> state = f.state();
        for (QString item : expected) {
            item.replace("%song", songs.song.toHtmlEscaped()).replace("%other", songs.other.toHtmlEscaped());
            // Splits at the first '=' only: section('=', 1) keeps everything after it, so values
            // such as color="green" stay whole.
            const QString name = item.section('=', 0, 0), value = item.section('=', 1);
            if (name == "position") {
                // Position is read live from the window rather than from state(), since it changes
                // while playback runs.
                const double seconds = f.window.position_ms() / 1000.0;
                QVERIFY2(seconds >= value.toDouble() && seconds < value.toDouble() + 1.5,
                         qPrintable(QString("position %1 s").arg(seconds)));
                continue;
            }
            // An expected name that state() does not know fails and prints the name, instead of
            // comparing against an empty string.
            QVERIFY2(state.contains(name), qPrintable(name));
            QCOMPARE(state[name], value);
        }
    }

    // Every key of the table reaches the window: none is taken by another
    // action or left without one.
    void every_key_is_bound_once()
    {
        // Collects every shortcut of every window action. A repeat fails at once. Equal totals
        // then mean the actions carry no shortcut outside the table, and the fixed list makes sure
        // the named keys are present.
        Fixture f(songs);
        QStringList seen;
        for (const QAction* action : f.window.actions())
            for (const QKeySequence& key : action->shortcuts()) {
                const QString text = key.toString(QKeySequence::PortableText);
                QVERIFY2(!seen.contains(text), qPrintable(text));
                seen << text;
            }
        int keys = 0;
        for (const KeyBinding& binding : key_bindings())
            keys += binding.keys.size();
        QCOMPARE(seen.size(), keys);
        for (const char* key : {"Space",      "S",           "Ctrl+O",  "F11",  "F",      "Esc",   "Left", "Right",
                                "Shift+Left", "Shift+Right", "Up",      "Down", "M",      "1",     "2",    "3",
                                "Shift+1",    "Shift+2",     "Shift+3", "E",    "Ctrl+Q", "Ctrl+,"})
            QVERIFY2(seen.contains(key), qPrintable(key));
    }

    // Each on-scene button says what it does and its key, from the table:
    // the menu square always, the ten buttons while the menu shows them.
    void tooltips()
    {
        // For each table entry with a button, the tooltip is "help (keys)". The menu square shows
        // it at all times. The other buttons show it only between one toggle, which opens the
        // menu, and the next, which closes it.
        Fixture f(songs);
        MainWindow& w = f.window;
        QCOMPARE(key_tooltip(&MainWindow::open_button), QString("Open a song (Ctrl+O)"));
        QCOMPARE(key_tooltip(&MainWindow::fullscreen_button), QString("Full screen on or off (F11, F)"));
        int buttons = 0;
        for (const KeyBinding& binding : key_bindings()) {
            if (!binding.button)
                continue;
            ++buttons;
            QGraphicsRectItem* item = w.*binding.button;
            const QString tip = QString("%1 (%2)").arg(binding.help, key_names(binding));
            // The tip must contain the entry's first key, so a key_names result that left out the
            // main key would fail here.
            QVERIFY2(tip.contains(binding.keys.first().toString(QKeySequence::PortableText)), qPrintable(tip));
            const bool always = binding.button == &MainWindow::edit_button;
            QCOMPARE(item->toolTip(), always ? tip : QString());
            w.interaction_menu_edit_toggle();
            QCOMPARE(item->toolTip(), tip);
            w.interaction_menu_edit_toggle();
            QCOMPARE(item->toolTip(), always ? tip : QString());
        }
        // Eleven buttons: the menu square plus the ten it shows.
        QCOMPARE(buttons, 11);
    }

    // The README lists every key of the table.
    void readme_lists_the_keys()
    {
        // The source directory comes from the environment. If it is unset the path becomes
        // "/README.md", the open fails and the test fails.
        QFile readme(qEnvironmentVariable("VELORA_SOURCE_DIR") + "/README.md");
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(readme.readAll());
        for (const KeyBinding& binding : key_bindings())
            for (const QKeySequence& key : binding.keys)
                QVERIFY2(text.contains(key.toString(QKeySequence::PortableText)),
                         qPrintable(key.toString(QKeySequence::PortableText)));
    }
};

QTEST_MAIN(KeysTest)
#include "test_keys.moc"
