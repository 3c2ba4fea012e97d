// The output device closes once nothing has been audible for 2 s, so that no
// thread wakes for silence, and opens again when a channel is to be heard:
// the position goes on from where it stood, no call waits for the open, and a
// failed open is reported. In real time on the device's clock (the keeper's
// 2 s cannot be stepped), against SDL's dummy driver and a PulseAudio server
// of the test's own.
#include "support/audiofiles.h"
#include "support/engine.h"
#include "support/pulse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <thread>
#include <unistd.h>

using testengine::Engine;

namespace {

// The process's threads by their task ids.
QStringList task_ids()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The contents of one /proc file of each of these threads.
QList<QByteArray> task_files(const char* file, const QStringList& tasks = task_ids())
{
    QList<QByteArray> out;
    for (const QString& task : tasks) {
        QFile f("/proc/self/task/" + task + "/" + file);
        if (f.open(QIODevice::ReadOnly))
            out << f.readAll();
    }
    return out;
}

// SDL names a playback device's thread "SDLAudioP<id>", a capture's "SDLAudioC<id>".
int threads_named(const char* prefix)
{
    int n = 0;
    for (const QByteArray& comm : task_files("comm"))
        n += comm.startsWith(prefix) ? 1 : 0;
    return n;
}

// Every time a thread of the process but those `left_out` has been switched
// out: a sleeping process adds none.
qint64 switches(const QStringList& left_out)
{
    QStringList tasks = task_ids();
    for (const QString& task : left_out)
        tasks.removeAll(task);
    qint64 n = 0;
    for (const QByteArray& status : task_files("status", tasks))
        for (const QByteArray& line : status.split('\n'))
            if (line.contains("ctxt_switches:"))
                n += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    return n;
}

double audio_seconds(FMOD_SYSTEM* system)
{
    double busy = 0, produced = -1;
    FMOD_System_GetCallbackLoad(system, &busy, &produced);
    return produced;
}

unsigned position(FMOD_CHANNEL* channel)
{
    unsigned frame = ~0u;
    FMOD_Channel_GetPosition(channel, &frame, FMOD_TIMEUNIT_PCM);
    return frame;
}

bool wait_until(const std::function<bool()>& done, int limit_ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms)
            return false;
        QThread::msleep(10);
    }
    return true;
}

bool output_closed()
{
    return threads_named("SDLAudioP") == 0;
}
// SDL's thread names itself once it runs, a moment after the open.
bool output_open()
{
    return threads_named("SDLAudioP") == 1;
}

// Milliseconds a call took.
qint64 timed(const std::function<void()>& call)
{
    QElapsedTimer clock;
    clock.start();
    call();
    return clock.elapsed();
}

enum class Idle { never_played, paused, stopped, ended };

}

Q_DECLARE_METATYPE(Idle)

class TestEngineIdle : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The threads besides the main one that ran before any test: Qt Test's
    // watchdog and, under ThreadSanitizer, the runtime's background thread,
    // which wakes every 100 ms of its own. Their wake-ups are not the engine's.
    QStringList harness_threads;

    QString tone(const QString& name, int rate, double seconds, double frequency = 440.0)
    {
        const QString path = dir.filePath(name);
        return testaudio::write_wav_float(path, testaudio::sine(frequency, 0.5, rate, seconds, 2), rate, 2) ? path
                                                                                                            : QString();
    }

    // Positions read for 400 ms after the channel was to be heard again at
    // `from`: never behind it, never ahead of the time since (no jump), and
    // moving on (no gap).
    void expect_playing_on_from(FMOD_CHANNEL* channel, unsigned from, int rate, int buffer)
    {
        QElapsedTimer clock;
        clock.start();
        unsigned last = from;
        while (clock.elapsed() < 400) {
            const unsigned now = position(channel);
            const double ahead = double(clock.nsecsElapsed()) / 1e9 * rate * 1.1 + buffer;
            QVERIFY2(now >= last && now <= from + ahead,
                     qPrintable(QString("%1 after %2, from %3").arg(now).arg(last).arg(from)));
            last = now;
            QThread::msleep(5);
        }
        QVERIFY2(last >= from + unsigned(rate / 5), qPrintable(QString("%1 from %2").arg(last).arg(from)));
    }

    // A tone played on `engine` for a fifth of a second, then paused until
    // the output has closed; `held` is where the channel stands.
    void pause_until_closed(Engine& engine, const QString& name, FMOD_CHANNEL*& channel, unsigned& held)
    {
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(tone(name, engine.rate, 10.0));
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QVERIFY(wait_until([&] { return position(channel) >= unsigned(engine.rate / 5); }, 3000));
        QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        QVERIFY(wait_until(output_closed, 5000));
        held = position(channel);
    }

private slots:
    void initTestCase()
    {
        // ThreadSanitizer starts its background thread with the first thread
        // the program creates: here, rather than with an engine's.
        std::thread([] {}).join();
        harness_threads = task_ids();
        harness_threads.removeAll(QString::number(::getpid()));
    }

    void device_closes_while_nothing_is_heard_data()
    {
        QTest::addColumn<Idle>("idle");
        QTest::newRow("nothing played since init") << Idle::never_played;
        QTest::newRow("paused") << Idle::paused;
        QTest::newRow("stopped") << Idle::stopped;
        QTest::newRow("played to its end") << Idle::ended;
    }

    // Two seconds after the last sound, SDL's thread is gone and nothing in
    // the process wakes; the device comes back for the next sound, which
    // plays on from where the channel stood.
    void device_closes_while_nothing_is_heard()
    {
        QFETCH(Idle, idle);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        QVERIFY(wait_until(output_open, 1000));
        const QString path = tone("idle.wav", engine.rate, idle == Idle::ended ? 0.5 : 10.0);
        FMOD_SOUND* sound = engine.open(path);
        QVERIFY(sound);
        FMOD_CHANNEL* channel = nullptr;
        QElapsedTimer silent;
        silent.start();
        if (idle != Idle::never_played) {
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
            QVERIFY(wait_until([&] { return position(channel) >= unsigned(engine.rate / 5); }, 3000));
            if (idle == Idle::paused)
                QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
            else if (idle == Idle::stopped)
                QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
            else
                QVERIFY(testengine::wait_until_silent(channel, 3.0) >= 0);
            silent.restart();
        }
        QVERIFY(wait_until(output_closed, 5000));
        const qint64 closed_after = silent.elapsed();
        QVERIFY2(closed_after >= 1400, qPrintable(QString("closed after %1 ms").arg(closed_after)));

        const double produced = audio_seconds(engine.system);
        const unsigned held = idle == Idle::paused ? position(channel) : 0;
        const qint64 before = switches(harness_threads);
        QThread::sleep(1);
        const qint64 woken = switches(harness_threads) - before;
        QCOMPARE(audio_seconds(engine.system), produced);
        QVERIFY2(woken <= 5, qPrintable(QString("%1 wake-ups in a second").arg(woken)));
        FMOD_BOOL playing = 0;
        if (idle == Idle::paused) {
            QCOMPARE(position(channel), held);
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QVERIFY(playing);
            QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            expect_playing_on_from(channel, held, engine.rate, engine.buffer);
        } else {
            if (idle == Idle::ended) {
                QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
                QVERIFY(!playing);
            }
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
            expect_playing_on_from(channel, 0, engine.rate, engine.buffer);
        }
        QCOMPARE(threads_named("SDLAudioP"), 1);
        QVERIFY(audio_seconds(engine.system) > produced);
    }

    // A pause and resume within the 2 s never touches the device; toggled
    // again and again, it stays open and then closes 2 s after the last
    // pause.
    void quick_toggles_keep_the_device()
    {
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(tone("toggles.wav", engine.rate, 10.0));
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QVERIFY(wait_until([&] { return position(channel) >= unsigned(engine.rate / 10); }, 3000));
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
            QThread::msleep(i % 2 ? 150 : 1);
            QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            QCOMPARE(threads_named("SDLAudioP"), 1);
        }
        QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        clock.restart();
        QVERIFY(wait_until(output_closed, 5000));
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString("closed after %1 ms").arg(clock.elapsed())));
        // Closed, toggles come faster than the device opens: it plays on all
        // the same, from where it stood.
        const unsigned held = position(channel);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        }
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        expect_playing_on_from(channel, held, engine.rate, engine.buffer);
    }

    // The manual clock needs no device, and gets none back when a channel
    // plays on it; the device clock brings it back.
    void manual_clock_leaves_the_device_closed()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        QVERIFY(wait_until(output_open, 1000));
        QVERIFY(wait_until(output_closed, 5000));
        FMOD_SOUND* sound = engine.open(tone("manual.wav", engine.rate, 1.0));
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 2), FMOD_OK);
        QCOMPARE(position(channel), unsigned(engine.rate / 2));
        QThread::msleep(100);
        QVERIFY(output_closed());
        QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
        QCOMPARE(FMOD_System_SetClockSource(engine.system, FMOD_CLOCK_DEVICE), FMOD_OK);
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        expect_playing_on_from(channel, 0, engine.rate, engine.buffer);
    }

    // Against a server that does not answer (stopped) the device cannot
    // open; meanwhile every call answers at once, the position stands still,
    // and Release leaves the open to end on the keeper's thread.
    void opening_holds_up_nothing()
    {
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        {
            Engine engine;
            FMOD_CHANNEL* channel = nullptr;
            unsigned held = 0;
            pause_until_closed(engine, "stopped.wav", channel, held);
            if (QTest::currentTestFailed())
                return;

            QCOMPARE(::kill(pid_t(pulse.pid()), SIGSTOP), 0);
            qint64 slowest = timed([&] { QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK); });
            // The device's open waits on the server once its request is there.
            QVERIFY(QTest::qWaitFor([&pulse] { return pulse.has_unread_input(); }, 10000));
            FMOD_BOOL playing = 0;
            int count = 0;
            slowest = std::max(slowest, timed([&] {
                                   QCOMPARE(position(channel), held);
                                   QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
                                   QCOMPARE(FMOD_System_GetRecordNumDrivers(engine.system, &count), FMOD_OK);
                                   QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
                                   QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
                                   QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
                                   QCOMPARE(FMOD_System_Release(engine.system), FMOD_OK);
                               }));
            QVERIFY(playing);
            QCOMPARE(count, 1);
            QVERIFY2(slowest < 100, qPrintable(QString("%1 ms").arg(slowest)));
            engine.system = nullptr; // released above
        }
        QCOMPARE(::kill(pid_t(pulse.pid()), SIGCONT), 0);
        // The open ends once the server answers, and its device is closed:
        // the next engine finds everything as new.
        Engine again;
        QCOMPARE(again.init, FMOD_OK);
        FMOD_SOUND* sound = again.open(dir.filePath("stopped.wav"));
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(again.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        // The server, stopped a while, takes up to half a second to start the
        // first stream again.
        QVERIFY(wait_until([&] { return position(channel) >= unsigned(again.rate / 5); }, 3000));
    }

    // The server gone while the device was closed: the channel to be heard
    // reports the failed open, stands still, pauses and is released as ever.
    void failed_open_is_reported()
    {
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        Engine engine;
        FMOD_CHANNEL* channel = nullptr;
        unsigned held = 0;
        pause_until_closed(engine, "lost.wav", channel, held);
        if (QTest::currentTestFailed())
            return;
        pulse.kill();

        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        FMOD_BOOL playing = 0;
        QVERIFY(wait_until([&] { return FMOD_Channel_IsPlaying(channel, &playing) == FMOD_ERR_OUTPUT_INIT; }, 3000));
        QVERIFY(playing);
        QCOMPARE(position(channel), held);
        // Paused, it needs no device: nothing to report.
        QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QVERIFY(playing);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        QThread::msleep(100);
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_ERR_OUTPUT_INIT);
        QVERIFY(timed([&] { QCOMPARE(FMOD_System_Release(engine.system), FMOD_OK); }) < 100);
        engine.system = nullptr;
    }

    // A capture runs on while the output is closed, and hears through its
    // monitor what the output plays once it is open again.
    void capture_runs_while_the_output_is_closed()
    {
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        QVERIFY(wait_until(output_open, 1000));
        QVERIFY(wait_until(output_closed, 5000));
        FMOD_CHANNEL* capture = nullptr;
        QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &capture), FMOD_OK);
        QVERIFY(wait_until([&] { return position(capture) >= unsigned(engine.rate / 10); }, 3000));
        QCOMPARE(threads_named("SDLAudioC"), 1);
        QVERIFY(output_closed());

        const int numvalues = 4096, bin = 200;
        const QString song = tone("monitored.wav", engine.rate, 6.0, double(bin) * engine.rate / (2.0 * numvalues));
        FMOD_SOUND* sound = engine.open(song);
        FMOD_CHANNEL* playing = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &playing), FMOD_OK);
        std::vector<float> values(numvalues);
        QVERIFY(wait_until(
            [&] {
                FMOD_Channel_GetSpectrum(capture, values.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
                return std::max_element(values.begin(), values.end()) - values.begin() == bin && values[bin] > 0.4f;
            },
            5000));
        QCOMPARE(threads_named("SDLAudioP"), 1);
        QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
    }
};

QTEST_GUILESS_MAIN(TestEngineIdle)
#include "test_engine_idle.moc"
