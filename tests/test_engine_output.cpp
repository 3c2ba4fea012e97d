// What reaches the device is the file, sample for sample: SDL's disk driver
// writes the device's stream to a file that we compare with the source. The
// one engine test on the device's own clock, in real time.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cmath>

using testengine::Engine;
using testengine::ScopedEnv;

namespace {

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

class TestEngineOutput : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void output_matches_the_file_data()
    {
        QTest::addColumn<bool>("pause");
        QTest::newRow("straight through") << false;
        QTest::newRow("paused and resumed") << true;
    }

    void output_matches_the_file()
    {
        QFETCH(bool, pause);
        const QString written = dir.filePath(pause ? "device_paused.raw" : "device.raw");
        const QString path = dir.filePath("source.wav");
        int rate = 0;
        std::vector<float> expected;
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
            if (pause) {
                QThread::msleep(400);
                QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
                QThread::msleep(250);
                QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
            }
            QVERIFY(testengine::wait_until_silent(channel, 3.0) > 0);
            // On the device's clock, the channel rests on its last frame.
            unsigned heard = 0;
            QCOMPARE(FMOD_Channel_GetPosition(channel, &heard, FMOD_TIMEUNIT_PCM), FMOD_OK);
            QCOMPARE(size_t(heard), expected.size() / 2);
        } // releasing the engine closes the device and its file

        int gaps = 0;
        const std::vector<float> heard = sounding(read_floats(written), &gaps);
        QCOMPARE(gaps, pause ? 2 : 1);
        // Not a frame lost or repeated, pause or not.
        QCOMPARE(heard.size(), expected.size());
        const size_t ramp = size_t(rate / 100) * 2; // the fades last a few ms
        size_t resumed = 0;
        double worst = 0.0;
        for (size_t i = 0; i < heard.size(); ++i) {
            const double difference = std::fabs(double(heard[i]) - expected[i]);
            if (pause && difference > 1e-6 && resumed == 0)
                resumed = i; // the first faded sample
            if (!pause || i < resumed || i > resumed + 2 * ramp)
                worst = std::max(worst, difference);
        }
        QVERIFY2(worst < 1e-6, qPrintable(QString::number(worst)));
        if (pause) {
            // The fade out went towards silence, never past the signal.
            QVERIFY(resumed > 0);
            for (size_t i = resumed; i < resumed + ramp && i < heard.size(); ++i)
                QVERIFY(std::fabs(heard[i]) <= std::fabs(expected[i]) + 1e-6);
        }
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
