// Listening in the program: the Input box, the L key and the transport on a
// capture through SDL's disk driver (a tone file as the device's input), the
// failures the status names, and a real PulseAudio server that goes away, or
// hangs, while Velora listens to its monitor.
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "app/keys.h"
#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "settings/settings.h"
#include "support/audiofiles.h"
#include "support/engine.h"
#include "support/marks.h"
#include "support/pulse.h"

using testengine::ScopedEnv;

namespace {

// The disk driver's only capture device.
const QString disk_device = "System audio capture device";
const int spectrum_bin = 100;

QString green(const QString& word, const QString& name)
{
    return "<font color=\"green\">" + word + "</font>: " + name.toHtmlEscaped();
}

QStringList box_items(const MainWindow& window)
{
    QStringList items;
    for (int i = 0; i < window.settings->input_box->count(); ++i)
        items << window.settings->input_box->itemText(i);
    return items;
}

void press(MainWindow& window, Qt::Key key)
{
    for (const KeyBinding& binding : key_bindings())
        if (binding.keys.contains(QKeySequence(key)))
            binding.act(window);
}

bool write_raw(const QString& path, const std::vector<float>& samples)
{
    QFile f(path);
    const qint64 bytes = qint64(samples.size() * sizeof(float));
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(samples.data()), bytes) == bytes;
}

}

class ListenTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // SDL's disk driver capturing a 60 s tone in spectrum_bin of Velora's
    // 4096-value spectrum; its output goes nowhere.
    struct Disk {
        explicit Disk(const QString& input)
            : driver("SDL_AUDIODRIVER", "disk"), in("SDL_DISKAUDIOFILEIN", QFile::encodeName(input)),
              out("SDL_DISKAUDIOFILE", "/dev/null")
        {}
        ScopedEnv driver, in, out;
    };

    QString tone() const { return dir.filePath("tone.raw"); }

private slots:
    void initTestCase()
    {
        QVERIFY(write_raw(tone(), testaudio::sine(spectrum_bin * 48000.0 / 8192, 0.5, 48000, 60.0, 2)));
        QVERIFY(
            testaudio::write_wav_int16(dir.filePath("song.wav"), testaudio::sine(440, 0.5, 48000, 30.0, 2), 48000, 2));
    }

    // Choosing the device in the Input box stops the song and listens; the
    // rings read the captured tone; play pauses and resumes, stop ends and
    // play listens again; the time label counts the time listened; open goes
    // back to songs; L listens again and back.
    void listen_flow()
    {
        Disk disk(tone());
        MainWindow window;
        QCOMPARE(box_items(window), (QStringList{"Songs", disk_device}));
        window.open_and_play(QFile::encodeName(dir.filePath("song.wav")));
        QVERIFY(window.playing);

        QSignalSpy inputs(&window, &MainWindow::input_changed);
        emit window.settings->input_box->activated(1);
        QCOMPARE(window.status_label->text(), green("Opening input", disk_device));
        QTRY_COMPARE(window.status_label->text(), green("Listening", disk_device));
        QCOMPARE(inputs.count(), 1);
        QVERIFY(window.listening && window.playing && !window.paused);
        QCOMPARE(window.input, disk_device);
        QCOMPARE(window.settings->input_box->currentIndex(), 1);
        QCOMPARE(mark(window.play_button) + " " + mark(window.stop_button), QString("black grey"));
        QCOMPARE(window.windowTitle(), disk_device + QString::fromUtf8(" \u2014 Velora"));

        // The frames read the capture's spectrum.
        QTRY_VERIFY(window.spectrum[spectrum_bin] > 0.4f);
        QCOMPARE(int(std::max_element(window.spectrum, window.spectrum + 4096) - window.spectrum), spectrum_bin);
        QTRY_COMPARE(window.time_label->text(), QString("0:01"));

        window.toggle_play();
        QCOMPARE(window.status_label->text(), green("Paused", disk_device));
        QVERIFY(window.paused);
        // The capture goes on while paused and the clock holds; only a buffer
        // the callback was taking in as the pause came still counts.
        const qint64 at_pause = window.position_ms();
        int rate = 0, channels = 0, buffer_frames = 0;
        QCOMPARE(FMOD_System_GetRecordFormat(window.system, &rate, &channels, &buffer_frames), FMOD_OK);
        const qint64 one_buffer_ms = qint64(buffer_frames) * 1000 / rate + 1;
        QTest::qWait(300);
        const qint64 held = window.position_ms();
        QVERIFY2(held - at_pause <= one_buffer_ms,
                 qPrintable(QString("%1 ms after the pause, %2 ms at most").arg(held - at_pause).arg(one_buffer_ms)));
        window.toggle_play();
        QCOMPARE(window.status_label->text(), green("Listening", disk_device));
        QTRY_VERIFY(window.position_ms() > held);

        // Seeking and volume leave a capture alone, with no error.
        window.seek_by(5000);
        window.change_volume(-10);
        QCOMPARE(window.status_label->text(), green("Listening", disk_device));

        window.stop_song();
        QCOMPARE(window.status_label->text(), green("Stopped", disk_device));
        QVERIFY(!window.listening && !window.playing);
        QCOMPARE(window.time_label->text(), QString());
        QCOMPARE(window.input, disk_device);
        window.toggle_play();
        QTRY_COMPARE(window.status_label->text(), green("Listening", disk_device));

        // Open (and drop, which takes the same path) goes back to songs.
        window.begin_open();
        window.finish_open(QFile::encodeName(dir.filePath("song.wav")));
        QVERIFY(!window.listening);
        QCOMPARE(window.input, QString());
        QCOMPARE(window.settings->input_box->currentIndex(), 0);
        window.toggle_play();
        QCOMPARE(window.status_label->text(), green("Playing", dir.filePath("song.wav")));

        press(window, Qt::Key_L);
        QTRY_COMPARE(window.status_label->text(), green("Listening", disk_device));
        // Back to songs, neither the status nor the title names the device.
        press(window, Qt::Key_L);
        QCOMPARE(window.status_label->text(), green("Back to songs", dir.filePath("song.wav")));
        QCOMPARE(window.windowTitle(), QString("Velora"));
        QVERIFY(!window.listening && !window.playing);
        QCOMPARE(window.settings->input_box->currentIndex(), 0);
        FMOD_System_Release(window.system);
    }

    // Each failure: the status the user sees, and songs again.
    void failures_data()
    {
        QTest::addColumn<QString>("input");  // the disk driver's capture input file
        QTest::addColumn<QString>("stored"); // the input at start-up
        QTest::addColumn<QString>("status");
        QTest::newRow("device cannot be opened")
            << "missing.raw" << disk_device << "<font color=\"red\">Error 2048 during listening...</font>";
        QTest::newRow("stored device is gone")
            << "tone.raw"
            << "USB Microphone"
            << "<font color=\"red\">Input not found</font>: USB Microphone; back to Songs";
    }

    void failures()
    {
        QFETCH(QString, input);
        QFETCH(QString, stored);
        QFETCH(QString, status);
        Disk disk(dir.filePath(input));
        const QString path = dir.filePath("stored.ini");
        QFile::remove(path);
        {
            QSettings file(path, QSettings::IniFormat);
            file.setValue("sound/input", stored);
        }
        MainWindow window;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings settings;
        settings.load(window, file);
        QCOMPARE(window.input, stored);
        window.start_input();
        QTRY_COMPARE(window.status_label->text(), status);
        QVERIFY(!window.listening && !window.playing && !window.listen_starting);
        QCOMPARE(window.input, QString());
        QCOMPARE(window.settings->input_box->currentIndex(), 0);
        QCOMPARE(mark(window.play_button), QString("grey"));
        FMOD_System_Release(window.system);
    }

    // The last input chosen comes back at the next start.
    void input_is_remembered()
    {
        Disk disk(tone());
        const QString path = dir.filePath("remembered.ini");
        {
            MainWindow window;
            window.choose_input(disk_device);
            QTRY_VERIFY(window.listening);
            QSettings file(path, QSettings::IniFormat);
            StoredSettings().save(window, file);
            FMOD_System_Release(window.system);
        }
        MainWindow window;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings settings;
        settings.load(window, file);
        window.start_input();
        QTRY_COMPARE(window.status_label->text(), green("Listening", disk_device));
        QCOMPARE(window.settings->input_box->currentText(), disk_device);
        FMOD_System_Release(window.system);
    }

    void device_lost_data()
    {
        QTest::addColumn<bool>("paused");
        QTest::newRow("listening") << false;
        QTest::newRow("paused") << true;
    }

    // Listening started with L, the sound server restarts: the loss shows
    // at once, paused or not, and the first L listens again.
    void device_lost()
    {
        QFETCH(bool, paused);
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        MainWindow window;
        const QString monitor = "Monitor of Test Speakers";
        press(window, Qt::Key_L);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label->text(), green("Listening", monitor), 10000);
        if (paused)
            window.toggle_play();

        pulse.restart();
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        QTRY_COMPARE_WITH_TIMEOUT(
            window.status_label->text(),
            QString("<font color=\"red\">Error 4096 while listening: the capture device was disconnected.</font>"),
            10000);
        QCOMPARE(window.input, QString());

        press(window, Qt::Key_L);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label->text(), green("Listening", monitor), 10000);
        QVERIFY(window.listening && window.playing && !window.paused);
        QCOMPARE(window.settings->input_box->currentText(), monitor);
        FMOD_System_Release(window.system);
    }

    // A real server: its default sink's monitor is listened to; a server that
    // hangs does not hold up the GUI thread while the device opens; a server
    // that dies ends the listening with a red status, and Velora goes on.
    void pulseaudio_server_hangs_and_dies()
    {
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        MainWindow window;
        const QString monitor = "Monitor of Test Speakers";
        QCOMPARE(box_items(window), (QStringList{"Songs", monitor}));

        // Stopped, the server answers nothing until the test continues it.
        QCOMPARE(::kill(pid_t(pulse.pid()), SIGSTOP), 0);
        QElapsedTimer clock;
        clock.start();
        press(window, Qt::Key_L);
        const qint64 pressed = clock.elapsed();
        QCOMPARE(window.status_label->text(), green("Opening input", monitor));
        // The open is waiting on the server now; the Input box's list, read
        // from the engine as it opens, still comes at once.
        QTRY_VERIFY_WITH_TIMEOUT(pulse.has_unread_input(), 10000);
        QElapsedTimer listing;
        listing.start();
        emit window.settings->input_box->opening();
        const qint64 listed = listing.elapsed();
        QVERIFY2(pressed < 1000 && listed < 1000, qPrintable(QString("L %1 ms, list %2 ms").arg(pressed).arg(listed)));
        QCOMPARE(window.status_label->text(), green("Opening input", monitor));
        QCOMPARE(::kill(pid_t(pulse.pid()), SIGCONT), 0);
        QTRY_COMPARE_WITH_TIMEOUT(window.status_label->text(), green("Listening", monitor), 10000);

        pulse.kill();
        QTRY_COMPARE_WITH_TIMEOUT(
            window.status_label->text(),
            QString("<font color=\"red\">Error 4096 while listening: the capture device was disconnected.</font>"),
            10000);
        QVERIFY(!window.listening && !window.playing);
        QCOMPARE(window.input, QString());
        QCOMPARE(window.settings->input_box->currentIndex(), 0);
        QCOMPARE(mark(window.play_button) + " " + mark(window.stop_button), QString("grey black"));
        QVERIFY(window.animation_timer->isActive());
        FMOD_System_Release(window.system);
    }
};

QTEST_MAIN(ListenTest)
#include "test_listen.moc"
