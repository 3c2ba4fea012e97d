// Capture: the spectrum of captured sound reads as that of the same sound
// played from a file, misuse is refused with a reason, and a device that goes
// away ends the channel without harm.
#include "support/audiofiles.h"
#include "support/engine.h"
#include "support/pulse.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>
#include <csignal>
#include <thread>

using testengine::Engine;
using testengine::ScopedEnv;

namespace {

// Raw interleaved floats, the disk driver's capture input format.
bool write_raw(const QString& path, const std::vector<float>& samples)
{
    // Succeeds only when the file opens and every byte of the buffer is written. The byte count is
    // samples.size() times sizeof(float), so an empty vector writes nothing and still succeeds if
    // the file opens.
    QFile f(path);
    const qint64 bytes = qint64(samples.size() * sizeof(float));
    return f.open(QIODevice::WriteOnly) && f.write(reinterpret_cast<const char*>(samples.data()), bytes) == bytes;
}

// Index of the first largest value, so a tie goes to the lower bin. An empty vector gives 0,
// because max_element then returns end, which equals begin.
int peak_bin(const std::vector<float>& values)
{
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}

// Waits until the channel's position reaches `ms`; false on a failed call or
// after `limit` ms.
bool wait_for_position(FMOD_CHANNEL* channel, unsigned ms, int limit = 5000)
{
    QElapsedTimer clock;
    clock.start();
    unsigned position = 0;
    // Polls in milliseconds every 5 ms. A failing GetPosition ends the wait at once, so a channel
    // that has become invalid reads as a failure and not as a timeout.
    while (clock.elapsed() < limit) {
        if (FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS) != FMOD_OK)
            return false;
        if (position >= ms)
            return true;
        QThread::msleep(5);
    }
    return false;
}

// SDL's disk driver: captures from `input`, writes its output to `output`.
struct DiskDriver {
    // The members are set in declaration order: driver, then input, then output. Each test
    // declares this before its Engine, so the variables are in place when the engine is
    // constructed, and they outlive it because locals are destroyed in reverse order.
    DiskDriver(const QString& input, const QString& output)
        : driver("SDL_AUDIODRIVER", "disk"), in("SDL_DISKAUDIOFILEIN", QFile::encodeName(input)),
          out("SDL_DISKAUDIOFILE", QFile::encodeName(output))
    {}
    ScopedEnv driver, in, out;
};

}

// The temporary directory is shared by every test function and data row, so files written by one
// case are still there for the next.
class TestEngineRecord : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // A tone captured reads the bin and amplitude it reads played from a
    // file, and nothing captured reaches the output.
    void captured_tone_reads_as_from_a_file()
    {
        // The frequency below puts the tone at the centre of bin 100. Each bin is rate / (2 *
        // 4096) wide, which is about 5.86 Hz at 48000 Hz, so the tone is 100 * 48000 / 8192 =
        // 585.9375 Hz.
        const int numvalues = 4096;
        const int bin = 100;
        const double amplitude = 0.5;
        const QString input = dir.filePath("tone.raw");
        const QString output = dir.filePath("output.raw");
        std::vector<float> captured(numvalues);
        int rate = 0;
        {
            // The block ends before the output file is read below, so the engine and the disk
            // driver are both gone by then.
            DiskDriver disk(input, output);
            Engine engine;
            QCOMPARE(engine.init, FMOD_OK);
            rate = engine.rate;
            const double frequency = double(bin) * rate / (2.0 * numvalues);
            // The capture input is written after the engine reports its rate, so the tone's bin
            // matches that rate. It holds three seconds of interleaved stereo at that rate.
            QVERIFY(write_raw(input, testaudio::sine(frequency, amplitude, rate, 3.0, 2)));

            int count = 0;
            QCOMPARE(FMOD_System_GetRecordNumDrivers(engine.system, &count), FMOD_OK);
            // The disk driver offers exactly one capture device, id 0.
            QCOMPARE(count, 1);
            FMOD_CHANNEL* channel = nullptr;
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            int capture_rate = 0, capture_channels = 0, buffer = 0;
            QCOMPARE(FMOD_System_GetRecordFormat(engine.system, &capture_rate, &capture_channels, &buffer), FMOD_OK);
            QCOMPARE(capture_rate, rate);
            QCOMPARE(capture_channels, 2);
            // The device buffer must be at most 10 ms, using integer division. At 48000 Hz that
            // allows up to 480 frames: 480 * 1000 / 48000 = 10, while 528 frames gives 11.
            QVERIFY2(buffer > 0 && buffer * 1000 / rate <= 10, qPrintable(QString::number(buffer)));

            // Past the largest window, then frozen: paused, nothing is taken in.
            QVERIFY(wait_for_position(channel, 800));
            // 800 ms is past the 4096-value window, so the spectrum read while paused sees only
            // captured tone.
            QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
            unsigned at_pause = 0, held = 0;
            QCOMPARE(FMOD_Channel_GetPosition(channel, &at_pause, FMOD_TIMEUNIT_PCM), FMOD_OK);
            // The time over which the position must hold; only a buffer the
            // callback was taking in as the pause came still counts.
            QThread::msleep(100);
            QCOMPARE(FMOD_Channel_GetPosition(channel, &held, FMOD_TIMEUNIT_PCM), FMOD_OK);
            // The subtraction is unsigned, so a position that moved backwards would wrap to a huge
            // number and also fail. At most one device buffer of frames may arrive after the
            // pause.
            QVERIFY2(held - at_pause <= unsigned(buffer), qPrintable(QString("%1 frames").arg(held - at_pause)));
            FMOD_BOOL playing = 0, paused = 0;
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QCOMPARE(FMOD_Channel_GetPaused(channel, &paused), FMOD_OK);
            // A paused capture still counts as playing.
            QVERIFY(playing && paused);
            // Taken while paused, from the first speaker channel (offset 0), for comparison with
            // the file played below.
            QCOMPARE(
                FMOD_Channel_GetSpectrum(channel, captured.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                FMOD_OK);
            // Resumed, it takes in sound again.
            QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            // The target is the held position in milliseconds plus 100 ms. For example, 40000
            // frames at 48000 Hz is 833 ms, so the wait is for 933 ms, which proves that capture
            // moved on after the resume.
            QVERIFY(wait_for_position(channel, unsigned(held * 1000.0 / rate) + 100));
            // Capture is stopped while the engine still exists, before the block destroys it.
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
        }
        QFile played(output);
        QVERIFY(played.open(QIODevice::ReadOnly));
        const QByteArray bytes = played.readAll();
        QVERIFY(bytes.size() > 0);
        // Float silence is all zero bytes. Any nonzero byte in the output file means captured
        // sound was mixed into playback.
        QVERIFY2(bytes.count('\0') == bytes.size(), "captured sound reached the output");

        std::vector<float> from_file(numvalues);
        {
            // The dummy driver plays the same tone from a file. The rate must equal the capture
            // run's rate, or bin 100 would be a different frequency.
            ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
            Engine engine;
            QCOMPARE(engine.init, FMOD_OK);
            QCOMPARE(engine.rate, rate);
            const QString song = dir.filePath("tone.wav");
            // A 1.5 s file is enough for the 500 ms wait plus the window.
            QVERIFY(testaudio::write_wav_float(
                song, testaudio::sine(double(bin) * rate / (2.0 * numvalues), amplitude, rate, 1.5, 2), rate, 2));
            FMOD_SOUND* sound = engine.open(song);
            FMOD_CHANNEL* channel = nullptr;
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
            QVERIFY(wait_for_position(channel, 500));
            QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
            // This mirrors the capture half: pause, wait 100 ms, then read, so both spectra are
            // taken the same way.
            QThread::msleep(100);
            QCOMPARE(
                FMOD_Channel_GetSpectrum(channel, from_file.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                FMOD_OK);
        }
        // Both spectra must peak at bin 100. The two readings must then agree within 0.5 % of the
        // amplitude (0.0025), and the captured one must equal the amplitude itself, so values are
        // in amplitude units.
        QCOMPARE(peak_bin(captured), bin);
        QCOMPARE(peak_bin(from_file), bin);
        QVERIFY2(std::fabs(captured[bin] - from_file[bin]) < 0.005 * amplitude,
                 qPrintable(QString("%1 vs %2").arg(captured[bin]).arg(from_file[bin])));
        QVERIFY2(std::fabs(captured[bin] - amplitude) < 0.005 * amplitude, qPrintable(QString::number(captured[bin])));
    }

    // The row names are only labels; misuse switches on the kind string in the second column.
    void misuse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("bad device id") << "bad id";
        QTest::newRow("second start, and a seek") << "second start";
        QTest::newRow("stop twice") << "stop twice";
        QTest::newRow("stale channel handle") << "stale";
        QTest::newRow("device that cannot be opened") << "no device";
        QTest::newRow("uninitialised system") << "uninitialised";
        QTest::newRow("device names") << "names";
    }

    // Each case also checks that the refusal changed nothing.
    void misuse()
    {
        QFETCH(QString, kind);
        const QString input = dir.filePath("silence.raw");
        // Four seconds of stereo silence at 48000 Hz: 48000 * 2 * 4 floats, all zero because the
        // vector value-initialises them.
        QVERIFY(write_raw(input, std::vector<float>(48000 * 2 * 4)));
        // For "no device" the input path names a file that is never written, so the capture device
        // cannot open. Output goes to /dev/null in every row.
        DiskDriver disk(kind == "no device" ? dir.filePath("missing.raw") : input, "/dev/null");

        // This row never calls Init. After Release the same pointer must be refused as an invalid
        // handle rather than used, and the channel out-pointer stays null throughout.
        if (kind == "uninitialised") {
            FMOD_SYSTEM* system = nullptr;
            QCOMPARE(FMOD_System_Create(&system), FMOD_OK);
            FMOD_CHANNEL* channel = nullptr;
            int count = -1;
            QCOMPARE(FMOD_System_RecordStart(system, 0, &channel), FMOD_ERR_UNINITIALIZED);
            QCOMPARE(FMOD_System_GetRecordNumDrivers(system, &count), FMOD_ERR_UNINITIALIZED);
            QCOMPARE(FMOD_System_Release(system), FMOD_OK);
            QCOMPARE(FMOD_System_RecordStart(system, 0, &channel), FMOD_ERR_INVALID_HANDLE);
            QVERIFY(!channel);
            return;
        }

        // Every other row uses an initialised engine on the silent input.
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_CHANNEL* channel = nullptr;
        FMOD_BOOL playing = 0;

        if (kind == "bad id") {
            // -1, 1 and 1 << 30 all lie outside the single device id 0. Each is refused without
            // writing a channel.
            for (int id : {-1, 1, 1 << 30}) {
                QCOMPARE(FMOD_System_RecordStart(engine.system, id, &channel), FMOD_ERR_INVALID_PARAM);
                QVERIFY(!channel);
            }
            // A null channel out-pointer is refused even with a valid id.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, nullptr), FMOD_ERR_INVALID_PARAM);
            // With no capture running, GetRecordFormat answers FMOD_ERR_RECORD, here with null
            // out-pointers.
            QCOMPARE(FMOD_System_GetRecordFormat(engine.system, nullptr, nullptr, nullptr), FMOD_ERR_RECORD);
            // Nothing was left running: a good id still starts.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
        } else if (kind == "second start") {
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            FMOD_CHANNEL* second = nullptr;
            // Only one capture may run at a time; the refused second start leaves its out-pointer
            // null.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &second), FMOD_ERR_RECORD_BUSY);
            QVERIFY(!second);
            // Nor can a capture be moved in time.
            QCOMPARE(FMOD_Channel_SetPosition(channel, 0, FMOD_TIMEUNIT_MS), FMOD_ERR_UNSUPPORTED);
            // The refused seek and second start left the first capture running and moving.
            QVERIFY(wait_for_position(channel, 50));
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QVERIFY(playing);
        } else if (kind == "stop twice") {
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            // A second RecordStop with nothing running is still FMOD_OK. The channel of the
            // stopped capture is then an invalid handle.
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
            QCOMPARE(FMOD_Channel_Stop(channel), FMOD_ERR_INVALID_HANDLE);
            // Stopped through its channel, then through the system.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            // Stopping through the channel ends the capture: the handle dies, and the following
            // RecordStop has nothing to stop but still succeeds.
            QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
            QCOMPARE(FMOD_Channel_Stop(channel), FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
            // This capture is the one the final check after the chain verifies.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
        } else if (kind == "stale") {
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            FMOD_CHANNEL* stale = channel;
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
            // The same channel slot, captured again, does not answer the old token.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
            // The new handle must differ from the old one, so the two can be told apart.
            QVERIFY(channel != stale);
            std::vector<float> values(1024);
            unsigned position = 0;
            FMOD_BOOL paused = 0;
            // Every channel call on the old handle is refused.
            QCOMPARE(FMOD_Channel_IsPlaying(stale, &playing), FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_Channel_GetPaused(stale, &paused), FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_Channel_SetPaused(stale, 1), FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_Channel_GetPosition(stale, &position, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_Channel_GetSpectrum(stale, values.data(), 1024, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                     FMOD_ERR_INVALID_HANDLE);
            QCOMPARE(FMOD_Channel_Stop(stale), FMOD_ERR_INVALID_HANDLE);
            // The refused SetPaused on the old handle must not have paused the new capture.
            QCOMPARE(FMOD_Channel_GetPaused(channel, &paused), FMOD_OK);
            QVERIFY(!paused);
        } else if (kind == "no device") {
            // A device that cannot be opened gives FMOD_ERR_RECORD and no channel. Stop and
            // GetRecordFormat then behave as if nothing had started. The row returns before the
            // final check, which needs a running capture.
            QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_ERR_RECORD);
            QVERIFY(!channel);
            QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
            QCOMPARE(FMOD_System_GetRecordFormat(engine.system, nullptr, nullptr, nullptr), FMOD_ERR_RECORD);
            return;
        } else if (kind == "names") {
            // The name must be longer than 4 characters, so the truncation checks below have
            // something to cut.
            char name[64];
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, sizeof name), FMOD_OK);
            const QByteArray full(name);
            QVERIFY(full.size() > 4);
            // The buffer size counts the terminator: 5 bytes give the first 4 characters, and 1
            // byte gives an empty string.
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, 5), FMOD_OK);
            QCOMPARE(QByteArray(name), full.left(4));
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, 1), FMOD_OK);
            QCOMPARE(QByteArray(name), QByteArray());
            // A zero-size buffer, a null buffer, device id 1 and a null count pointer are each
            // refused.
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, 0), FMOD_ERR_INVALID_PARAM);
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, nullptr, 64), FMOD_ERR_INVALID_PARAM);
            QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 1, name, 64), FMOD_ERR_INVALID_PARAM);
            QCOMPARE(FMOD_System_GetRecordNumDrivers(engine.system, nullptr), FMOD_ERR_INVALID_PARAM);
            return;
        }
        // Whatever came before, the capture that runs now works.
        QVERIFY(wait_for_position(channel, 50));
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QVERIFY(playing);
    }

    // Against a real PulseAudio server: the default output's monitor comes
    // first, it captures what is played into it, and when the server dies the
    // channel ends and every call still answers.
    void pulseaudio_monitor_and_loss()
    {
        // Zulu is listed second but its monitor must come first, so the device order is not the
        // order the sinks are given in.
        testpulse::Server pulse({"Alpha Speakers", "Zulu Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        int count = 0;
        QCOMPARE(FMOD_System_GetRecordNumDrivers(engine.system, &count), FMOD_OK);
        QCOMPARE(count, 2);
        char name[128];
        QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, sizeof name), FMOD_OK);
        QCOMPARE(QByteArray(name), QByteArray("Monitor of Zulu Speakers"));
        QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 1, name, sizeof name), FMOD_OK);
        QCOMPARE(QByteArray(name), QByteArray("Monitor of Alpha Speakers"));

        FMOD_CHANNEL* channel = nullptr;
        QElapsedTimer opening;
        opening.start();
        QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &channel), FMOD_OK);
        // The opening time is only logged, never checked.
        qInfo("capture opened in %lld ms", opening.elapsed());

        // Our own output plays into the default sink, so a song played there
        // comes back through its monitor.
        const int numvalues = 4096, bin = 200;
        const QString song = dir.filePath("pulse_tone.wav");
        QVERIFY(testaudio::write_wav_float(
            song, testaudio::sine(double(bin) * engine.rate / (2.0 * numvalues), 0.5, engine.rate, 6.0, 2), engine.rate,
            2));
        FMOD_SOUND* sound = engine.open(song);
        FMOD_CHANNEL* playing_channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &playing_channel), FMOD_OK);
        std::vector<float> values(numvalues);
        QElapsedTimer clock;
        clock.start();
        bool heard = false;
        // Reads the capture's spectrum every 20 ms, for up to 5 s, until bin 200 is the peak and
        // above 0.4. That leaves room below the played amplitude of 0.5.
        while (!heard && clock.elapsed() < 5000) {
            QThread::msleep(20);
            QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                     FMOD_OK);
            heard = peak_bin(values) == bin && values[bin] > 0.4f;
        }
        QVERIFY2(heard, qPrintable(QString("peak %1 at %2").arg(values[peak_bin(values)]).arg(peak_bin(values))));

        // Once the server is gone, IsPlaying must keep answering FMOD_OK, polled every 10 ms,
        // until it reports that the channel ended.
        pulse.kill();
        FMOD_BOOL playing = 1;
        clock.restart();
        while (playing && clock.elapsed() < 5000) {
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QThread::msleep(10);
        }
        QVERIFY(!playing);
        // After the end the position stays frozen, and a spectrum can still be read.
        unsigned ended = 0, later = 0;
        QCOMPARE(FMOD_Channel_GetPosition(channel, &ended, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QThread::msleep(100);
        QCOMPARE(FMOD_Channel_GetPosition(channel, &later, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QCOMPARE(later, ended);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                 FMOD_OK);
        FMOD_CHANNEL* again = nullptr;
        // The ended capture still occupies the device, so a new start is busy until RecordStop.
        // After that the old channel is an invalid handle.
        QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &again), FMOD_ERR_RECORD_BUSY);
        QCOMPARE(FMOD_System_RecordStop(engine.system), FMOD_OK);
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_ERR_INVALID_HANDLE);
    }

    // A capture opening against a server that does not answer (stopped)
    // holds up no other call: the device list answers, a second start is
    // refused at once, and Release waits for the open, then ends the
    // capture it brought.
    void opening_holds_up_nothing()
    {
        testpulse::Server pulse({"Test Speakers"});
        QVERIFY2(pulse.running(), qPrintable(pulse.error()));
        testpulse::SdlClient sdl(pulse);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        // SIGSTOP freezes the server process, so it receives requests but answers none; kill
        // returns 0 on success.
        QCOMPARE(::kill(pid_t(pulse.pid()), SIGSTOP), 0);
        // Starts as a non-OK value, so only the opener's own return can make the later check pass.
        FMOD_RESULT started = FMOD_ERR_INVALID_HANDLE;
        FMOD_CHANNEL* channel = nullptr;
        // The opener thread blocks inside RecordStart on the frozen server while the main thread
        // makes other calls.
        std::thread opener([&] { started = FMOD_System_RecordStart(engine.system, 0, &channel); });
        // The open waits on the server once its request is there, unread;
        // Release then waits on the open, so the server is continued 1.5 s on.
        const bool waiting = QTest::qWaitFor([&pulse] { return pulse.has_unread_input(); }, 10000);
        // Started whether or not the request arrived, so both threads can always be joined.
        std::thread resume([&pulse] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            ::kill(pid_t(pulse.pid()), SIGCONT);
        });
        // Both threads are joined before failing, because destroying a joinable std::thread calls
        // std::terminate.
        if (!waiting) {
            resume.join();
            opener.join();
            QFAIL("the open sent the server nothing");
        }
        // Timing starts only once the open is known to be waiting on the server.
        QElapsedTimer clock;
        clock.start();
        int count = 0;
        char name[128];
        QCOMPARE(FMOD_System_GetRecordNumDrivers(engine.system, &count), FMOD_OK);
        QCOMPARE(count, 1);
        QCOMPARE(FMOD_System_GetRecordDriverInfo(engine.system, 0, name, sizeof name), FMOD_OK);
        QCOMPARE(QByteArray(name), QByteArray("Monitor of Test Speakers"));
        FMOD_CHANNEL* second = nullptr;
        QCOMPARE(FMOD_System_RecordStart(engine.system, 0, &second), FMOD_ERR_RECORD_BUSY);
        // Measured before Release. The device list and the busy refusal together must take under
        // 500 ms, so neither waits on the open.
        const qint64 answered = clock.elapsed();
        // Release blocks until the open finishes, which is only after the resume thread continues
        // the server. That thread started before this clock, so 1000 ms leaves slack under its 1.5
        // s.
        QCOMPARE(FMOD_System_Release(engine.system), FMOD_OK);
        const qint64 released = clock.elapsed();
        // The opener is joined only after Release has returned.
        opener.join();
        resume.join();
        QVERIFY2(answered < 500, qPrintable(QString("%1 ms").arg(answered)));
        QVERIFY2(released >= 1000, qPrintable(QString("released after %1 ms").arg(released)));
        QCOMPARE(started, FMOD_OK);
        FMOD_BOOL playing = 0;
        // The capture that the delayed open brought was ended by Release, so its channel is
        // invalid.
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_ERR_INVALID_HANDLE);
    }
};

QTEST_GUILESS_MAIN(TestEngineRecord)
#include "test_engine_record.moc"
