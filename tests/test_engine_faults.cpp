// The engine when the system refuses it a thread: run with
// support/threadfail.cpp preloaded, which makes pthread_create fail on demand.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

#include <functional>
#include <vector>

using testengine::Engine;

namespace {

// While alive, no thread of the process can start.
class NoThreads
{
public:
    // set_ stays null when the symbol is not loaded, so construction and destruction then do
    // nothing; the tests call available() first so that they never run unguarded.
    NoThreads() : set_(reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "velora_fail_threads")))
    {
        if (set_)
            set_(1);
    }
    ~NoThreads()
    {
        if (set_)
            set_(0);
    }
    // Copying is deleted because a copy's destructor would call set_(0) early and let threads
    // start again while the original still lives.
    NoThreads(const NoThreads&) = delete;
    NoThreads& operator=(const NoThreads&) = delete;
    // This does the same lookup as the constructor but changes nothing, so initTestCase can use it
    // to decide whether to skip.
    static bool available() { return dlsym(RTLD_DEFAULT, "velora_fail_threads") != nullptr; }

private:
    // The hook from the preloaded library, called with 1 on construction and 0 on destruction;
    // null if it was not found.
    void (*set_)(int);
};

using ChannelCall = std::function<FMOD_RESULT(FMOD_CHANNEL*)>;

}

// Registering the std::function type lets QTest keep it in a data column and hand it back through
// QFETCH.
Q_DECLARE_METATYPE(ChannelCall)

class TestEngineFaults : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString song;

private slots:
    void initTestCase()
    {
        // A QSKIP in initTestCase skips every test of the class, not just this one.
        if (!NoThreads::available())
            QSKIP("needs support/threadfail preloaded (LD_PRELOAD), as ctest runs it");
        QVERIFY(dir.isValid());
        song = dir.filePath("song.wav");
        // Two seconds of stereo at 48 kHz, long enough that the 1000 ms seeks below land inside
        // the song.
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(440.0, 0.5, 48000, 2.0, 2), 48000, 2));
    }

    // A seek whose decoder cannot start stops the channel: every later call
    // on its handle is answered as for a stopped channel, never read through
    // a missing decoder; and the sound plays again once threads start.
    void failed_seek_leaves_no_live_channel_data()
    {
        QTest::addColumn<ChannelCall>("call");
        QTest::addColumn<int>("expected");
        // The lambda captures its own copy of the vector and is mutable, so spectrum.data() is
        // writable inside it; the 512 floats match the length it asks for.
        std::vector<float> spectrum(512);
        QTest::newRow("GetSpectrum") << ChannelCall([spectrum](FMOD_CHANNEL* c) mutable {
            return FMOD_Channel_GetSpectrum(c, spectrum.data(), 512, 0, FMOD_DSP_FFT_WINDOW_HANNING);
        }) << int(FMOD_ERR_INVALID_HANDLE);
        QTest::newRow("GetPosition") << ChannelCall([](FMOD_CHANNEL* c) {
            unsigned position = 0;
            return FMOD_Channel_GetPosition(c, &position, FMOD_TIMEUNIT_MS);
        }) << int(FMOD_ERR_INVALID_HANDLE);
        QTest::newRow("IsPlaying") << ChannelCall([](FMOD_CHANNEL* c) {
            FMOD_BOOL playing = 1;
            return FMOD_Channel_IsPlaying(c, &playing);
        }) << int(FMOD_ERR_INVALID_HANDLE);
        QTest::newRow("SetPaused") << ChannelCall([](FMOD_CHANNEL* c) { return FMOD_Channel_SetPaused(c, 1); })
                                   << int(FMOD_ERR_INVALID_HANDLE);
        QTest::newRow("SetVolume") << ChannelCall([](FMOD_CHANNEL* c) { return FMOD_Channel_SetVolume(c, 0.5f); })
                                   << int(FMOD_ERR_INVALID_HANDLE);
        QTest::newRow("SetPosition") << ChannelCall([](FMOD_CHANNEL* c) {
            return FMOD_Channel_SetPosition(c, 500, FMOD_TIMEUNIT_MS);
        }) << int(FMOD_ERR_INVALID_HANDLE);
        // Stop is in the list too: a channel already stopped by the failed seek answers even a
        // second Stop with an invalid handle.
        QTest::newRow("Stop") << ChannelCall([](FMOD_CHANNEL* c) { return FMOD_Channel_Stop(c); })
                              << int(FMOD_ERR_INVALID_HANDLE);
    }

    void failed_seek_leaves_no_live_channel()
    {
        QFETCH(ChannelCall, call);
        QFETCH(int, expected);
        // With the manual clock, output advances only when mix is called, so the test alone
        // decides when the channel plays.
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(song);
        QVERIFY(sound);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        // This mixes 4800 frames so that the channel has a running decoder before the seek.
        QCOMPARE(engine.mix(4800), FMOD_OK);
        {
            NoThreads no_threads;
            // The seek has to start a new decoder, cannot, and reports FMOD_ERR_THREAD.
            QCOMPARE(FMOD_Channel_SetPosition(channel, 1000, FMOD_TIMEUNIT_MS), FMOD_ERR_THREAD);
            QCOMPARE(int(call(channel)), expected);
            // Mixing still succeeds with the dead channel in the engine.
            QCOMPARE(engine.mix(4800), FMOD_OK);
        }
        // After the guard has gone and threads can start again, the old handle is still dead: the
        // channel is not revived.
        QCOMPARE(int(call(channel)), expected);
        FMOD_CHANNEL* again = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &again), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPosition(again, 1000, FMOD_TIMEUNIT_MS), FMOD_OK);
        QCOMPARE(engine.mix(4800), FMOD_OK);
        unsigned position = 0;
        QCOMPARE(FMOD_Channel_GetPosition(again, &position, FMOD_TIMEUNIT_MS), FMOD_OK);
        // The 4800 mixed frames move the position past 1000 ms by 4800 / rate seconds, for example
        // 100 ms at 48 kHz, so the window holds for output rates of 24 kHz and above.
        QVERIFY2(position >= 1000 && position <= 1200, qPrintable(QString::number(position)));
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
    }

    // The calls that start a decoder say so when they cannot, and change
    // nothing: the sound can be played and read afterwards.
    void calls_that_start_a_decoder_report_it()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(song);
        QVERIFY(sound);
        std::vector<float> buffer(4096);
        unsigned got = 0;
        {
            NoThreads no_threads;
            FMOD_CHANNEL* channel = nullptr;
            // PlaySound fails and leaves the out-pointer null instead of handing back a half-made
            // channel.
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_ERR_THREAD);
            QCOMPARE(channel, nullptr);
            // The size is in bytes: 4096 floats of 4 bytes each. Nothing is read, so got stays 0.
            QCOMPARE(FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got), FMOD_ERR_THREAD);
            QCOMPARE(got, 0u);
            QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, buffer.data(), 512, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                     FMOD_ERR_THREAD);
        }
        QCOMPARE(FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got), FMOD_OK);
        // Once threads can start, the full 16384 bytes arrive; 4096 floats are 2048 stereo frames,
        // well inside the two-second song.
        QCOMPARE(got, unsigned(buffer.size() * 4));
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
    }
};

QTEST_GUILESS_MAIN(TestEngineFaults)
#include "test_engine_faults.moc"
