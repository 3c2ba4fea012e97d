// What reaches the device is the file, sample for sample: SDL's disk driver
// writes the device's stream to a file that we compare with the source. On
// the device's own clock, in real time.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

using testengine::Engine;
using testengine::ScopedEnv;

namespace {

enum class Pause { none, brief, past_close, toggled_closed };

// SDL's playback device threads ("SDLAudioP<id>"): none once the engine has
// closed its device.
int sdl_output_threads()
{
    int n = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm("/proc/self/task/" + task + "/comm");
        n += comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("SDLAudioP") ? 1 : 0;
    }
    return n;
}

// Two different tones that never cross zero together, so silence in the
// output can only be the engine's own.
std::vector<float> source(int rate, double seconds)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        out[2 * i] = float(0.25 + 0.5 * std::sin(2 * M_PI * 440.0 * t));
        out[2 * i + 1] = float(-0.25 + 0.4 * std::sin(2 * M_PI * 660.0 * t + 1.0));
    }
    return out;
}

std::vector<float> read_floats(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    std::vector<float> out(size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

// The output's non-silent frames, in order: leading and trailing silence and
// the gap of a pause taken out.
std::vector<float> sounding(const std::vector<float>& output, int* gaps)
{
    std::vector<float> out;
    *gaps = 0;
    bool was_silent = true;
    for (size_t i = 0; i + 1 < output.size(); i += 2) {
        const bool silent = output[i] == 0.0f && output[i + 1] == 0.0f;
        if (silent && !was_silent)
            ++*gaps;
        if (!silent) {
            out.push_back(output[i]);
            out.push_back(output[i + 1]);
        }
        was_silent = silent;
    }
    return out;
}

}

Q_DECLARE_METATYPE(Pause)

class TestEngineOutput : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void output_matches_the_file_data()
    {
        QTest::addColumn<Pause>("pause");
        QTest::newRow("straight through") << Pause::none;
        QTest::newRow("paused and resumed") << Pause::brief;
        QTest::newRow("paused past the device's close") << Pause::past_close;
        QTest::newRow("toggled while the device is closed") << Pause::toggled_closed;
    }

    // Paused for longer than the device stays open for silence, the device
    // closes, and SDL's disk driver writes its file anew when it opens again:
    // that file then holds the rest of the stream, from the frame the channel
    // stood on.
    void output_matches_the_file()
    {
        QFETCH(Pause, pause);
        const QString written = dir.filePath(QString("device_%1.raw").arg(int(pause)));
        const QString path = dir.filePath("source.wav");
        int rate = 0;
        std::vector<float> expected;
        size_t resumed_from = 0; // the frame the rewritten file starts at
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            ScopedEnv file("SDL_DISKAUDIOFILE", written.toLocal8Bit());
            Engine engine;
            QCOMPARE(engine.init, FMOD_OK);
            QCOMPARE(engine.channels, 2);
            rate = engine.rate;
            expected = source(rate, 1.0);
            QVERIFY(testaudio::write_wav_float(path, expected, rate, 2));
            FMOD_SOUND* sound = engine.open(path);
            QVERIFY(sound);
            FMOD_CHANNEL* channel = nullptr;
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
            if (pause != Pause::none) {
                QThread::msleep(400);
                QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
                QThread::msleep(250);
            }
            if (pause == Pause::past_close || pause == Pause::toggled_closed) {
                QElapsedTimer waited;
                waited.start();
                while (sdl_output_threads() > 0 && waited.elapsed() < 5000)
                    QThread::msleep(10);
                QCOMPARE(sdl_output_threads(), 0);
                unsigned held = 0;
                QCOMPARE(FMOD_Channel_GetPosition(channel, &held, FMOD_TIMEUNIT_PCM), FMOD_OK);
                resumed_from = held;
                QVERIFY(resumed_from > 0);
            }
            if (pause == Pause::toggled_closed) {
                for (int i = 0; i < 5; ++i) {
                    QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
                    QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
                }
            }
            if (pause != Pause::none)
                QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            QVERIFY(testengine::wait_until_silent(channel, 3.0) > 0);
            // On the device's clock, the channel rests on its last frame.
            unsigned heard = 0;
            QCOMPARE(FMOD_Channel_GetPosition(channel, &heard, FMOD_TIMEUNIT_PCM), FMOD_OK);
            QCOMPARE(size_t(heard), expected.size() / 2);
        } // releasing the engine closes the device and its file

        int gaps = 0;
        const std::vector<float> heard = sounding(read_floats(written), &gaps);
        expected.erase(expected.begin(), expected.begin() + long(resumed_from * 2));
        // Two gaps where a pause sounds in the file: before the song, in the
        // pause, at the end; a file written anew begins with the resume.
        QCOMPARE(gaps, pause == Pause::brief ? 2 : 1);
        // Not a frame lost or repeated, pause or not.
        QCOMPARE(heard.size(), expected.size());
        const size_t ramp = size_t(rate / 100) * 2;        // the fades last a few ms
        size_t resumed = pause == Pause::brief ? 0 : ramp; // a fade in from the file's start
        double worst = 0.0;
        for (size_t i = 0; i < heard.size(); ++i) {
            const double difference = std::fabs(double(heard[i]) - expected[i]);
            if (pause == Pause::brief && difference > 1e-6 && resumed == 0)
                resumed = i; // the first faded sample
            if (pause == Pause::none || i > resumed + 2 * ramp || (pause == Pause::brief && i < resumed))
                worst = std::max(worst, difference);
            // A fade goes towards silence, never past the signal.
            QVERIFY(std::fabs(heard[i]) <= std::fabs(expected[i]) + 1e-6);
        }
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
        if (pause == Pause::brief)
            QVERIFY(resumed > 0);
    }

    // Full-scale noise overshoots full scale when resampled (peaks of 1.72
    // were found), and two channels add up: the device still gets no more
    // than full scale.
    void full_scale_noise_stays_within_full_scale()
    {
        const QString written = dir.filePath("device_noise.raw");
        const QString path = dir.filePath("noise.wav");
        {
            ScopedEnv driver("SDL_AUDIODRIVER", "disk");
            ScopedEnv file("SDL_DISKAUDIOFILE", written.toLocal8Bit());
            Engine engine;
            QCOMPARE(engine.init, FMOD_OK);
            const int rate = engine.rate == 44100 ? 48000 : 44100;
            std::vector<float> noise(size_t(rate / 2) * 2);
            quint32 state = 12345;
            for (float& v : noise) {
                state = state * 1664525u + 1013904223u;
                v = (state >> 31) ? 1.0f : -1.0f; // full-scale random signs
            }
            QVERIFY(testaudio::write_wav_float(path, noise, rate, 2));
            FMOD_SOUND* first = engine.open(path);
            FMOD_SOUND* second = engine.open(path);
            QVERIFY(first && second);
            FMOD_CHANNEL* a = nullptr;
            FMOD_CHANNEL* b = nullptr;
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 0, &a), FMOD_OK);
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, second, 0, &b), FMOD_OK);
            QVERIFY(testengine::wait_until_silent(a, 3.0) > 0);
            QVERIFY(testengine::wait_until_silent(b, 3.0) >= 0);
        }
        const std::vector<float> output = read_floats(written);
        QVERIFY(!output.empty());
        float peak = 0.0f;
        for (float v : output)
            peak = std::max(peak, std::fabs(v));
        QVERIFY2(peak <= 1.0f && peak > 0.99f, qPrintable(QString::number(peak)));
    }
};

QTEST_GUILESS_MAIN(TestEngineOutput)
#include "test_engine_output.moc"
