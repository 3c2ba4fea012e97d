// Seeking and volume, stepped on the manual clock: every frame mixed is a
// frame heard, so positions and levels are checked frame by frame.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <random>

using testengine::Engine;

namespace {

// Stereo that is different at every instant: noise over two gliding tones,
// so a stretch of it matches the file at one place only, also once a lossy
// encoder has been through it.
std::vector<float> landmarks(int rate, double seconds)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> noise(-0.15f, 0.15f);
    double phase_a = 0.0, phase_b = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        phase_a += 2 * M_PI * (300.0 + 200.0 * t) / rate;
        phase_b += 2 * M_PI * (1500.0 - 150.0 * t) / rate;
        out[2 * i] = float(0.3 * std::sin(phase_a)) + noise(rng);
        out[2 * i + 1] = float(0.3 * std::sin(phase_b)) + noise(rng);
    }
    return out;
}

// The whole stream as the engine decodes it from its beginning.
std::vector<float> decoded(Engine& engine, const QString& path)
{
    std::vector<float> all;
    FMOD_SOUND* sound = engine.open(path);
    std::vector<float> buffer(4096);
    unsigned got = 0;
    while (sound && FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got) == FMOD_OK)
        all.insert(all.end(), buffer.begin(), buffer.begin() + got / 4);
    FMOD_Sound_Release(sound);
    return all;
}

// The lag in frames (within +-range) at which `heard` best matches
// `reference` from frame `at` on, and that match's normalised correlation.
std::pair<long, double> best_lag(const std::vector<float>& heard, const std::vector<float>& reference, long at,
                                 long range)
{
    const long length = long(heard.size() / 2);
    long best = 0;
    double best_score = -2.0;
    for (long lag = -range; lag <= range; ++lag) {
        const long start = at + lag;
        if (start < 0 || size_t(start + length) * 2 > reference.size())
            continue;
        double dot = 0.0, a = 0.0, b = 0.0;
        for (long i = 0; i < 2 * length; ++i) {
            const double x = heard[size_t(i)], y = reference[size_t(2 * start + i)];
            dot += x * y;
            a += x * x;
            b += y * y;
        }
        const double score = a > 0 && b > 0 ? dot / std::sqrt(a * b) : 0.0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return {best, best_score};
}

unsigned position_of(FMOD_CHANNEL* channel, FMOD_TIMEUNIT unit)
{
    unsigned position = ~0u;
    FMOD_Channel_GetPosition(channel, &position, unit);
    return position;
}

float bin_reading(FMOD_CHANNEL* channel, int numvalues, int bin)
{
    std::vector<float> values(size_t(numvalues), -1.0f);
    if (FMOD_Channel_GetSpectrum(channel, values.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW_HANNING) != FMOD_OK)
        return -1.0f;
    return values[size_t(bin)];
}

}

class TestEngineControls : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void seek_plays_the_new_position_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("encoder");
        QTest::newRow("wav at the device rate") << "s.wav" << 48000 << QStringList{};
        QTest::newRow("wav at 44.1 kHz, resampled") << "r.wav" << 44100 << QStringList{};
        QTest::newRow("flac") << "s.flac" << 48000 << QStringList{"-c:a", "flac"};
        QTest::newRow("mp3") << "s.mp3" << 44100 << QStringList{"-c:a", "libmp3lame", "-b:a", "192k"};
        QTest::newRow("ogg vorbis") << "s.ogg" << 48000 << QStringList{"-c:a", "libvorbis", "-q:a", "6"};
        QTest::newRow("opus") << "s.opus" << 48000 << QStringList{"-c:a", "libopus", "-b:a", "160k"};
        QTest::newRow("aac m4a") << "s.m4a" << 48000 << QStringList{"-c:a", "aac", "-b:a", "192k"};
    }

    // Forward and back: the position reads the target at once, and what is
    // mixed next is the stream at the target, as playing from the start would
    // have it there. The offset found is the seek's accuracy.
    void seek_plays_the_new_position()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(QStringList, encoder);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        QCOMPARE(engine.channels, 2);
        const QString source = dir.filePath(QString("landmarks_%1.wav").arg(rate));
        QVERIFY(testaudio::write_wav_float(source, landmarks(rate, 4.0), rate, 2));
        const QString path = dir.filePath(name);
        if (name == "s.wav" || name == "r.wav")
            QVERIFY(QFile::copy(source, path));
        else
            QVERIFY(testaudio::encode(source, path, encoder));
        const std::vector<float> reference = decoded(engine, path);
        QVERIFY(reference.size() > size_t(engine.rate) * 2 * 3);

        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 4), FMOD_OK);
        for (unsigned target : {2500u, 700u}) {
            QCOMPARE(FMOD_Channel_SetPosition(channel, target, FMOD_TIMEUNIT_MS), FMOD_OK);
            QCOMPARE(position_of(channel, FMOD_TIMEUNIT_MS), target);
            std::vector<float> heard;
            QCOMPARE(engine.mix(engine.rate / 5, &heard), FMOD_OK);
            const long at = long(target) * engine.rate / 1000;
            QCOMPARE(position_of(channel, FMOD_TIMEUNIT_PCM), unsigned(at + engine.rate / 5));
            // Past the fade-in, 100 ms of what was heard against the stream.
            const long skip = engine.rate / 100;
            const std::vector<float> settled(heard.begin() + 2 * skip, heard.begin() + 2 * (skip + engine.rate / 10));
            const auto [lag, score] = best_lag(settled, reference, at + skip, engine.rate / 20);
            qInfo("%s: seek to %u ms lands %+.3f ms off (correlation %.3f)", qPrintable(name), target,
                  lag * 1000.0 / engine.rate, score);
            QVERIFY2(score > 0.9, qPrintable(QString::number(score)));
            // Within a millisecond; sample-exact where nothing is decoded lossily.
            QVERIFY2(std::abs(lag) * 1000.0 / engine.rate <= 1.0, qPrintable(QString::number(lag)));
            if (name == "s.wav" || name == "s.flac") {
                QCOMPARE(lag, 0L);
                QVERIFY(score > 0.999999);
            }
        }
    }

    // A seek while paused keeps the channel paused and silent; resumed, it
    // plays from there.
    void seek_while_paused_stays_paused()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath("paused.wav");
        const std::vector<float> source = landmarks(engine.rate, 3.0);
        QVERIFY(testaudio::write_wav_float(path, source, engine.rate, 2));
        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 2), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 10), FMOD_OK); // the fade out

        QCOMPARE(FMOD_Channel_SetPosition(channel, 2000, FMOD_TIMEUNIT_MS), FMOD_OK);
        std::vector<float> held;
        QCOMPARE(engine.mix(engine.rate / 5, &held), FMOD_OK);
        QVERIFY(std::all_of(held.begin(), held.end(), [](float v) { return v == 0.0f; }));
        FMOD_BOOL flag = 0;
        QCOMPARE(FMOD_Channel_GetPaused(channel, &flag), FMOD_OK);
        QCOMPARE(flag, 1);
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &flag), FMOD_OK);
        QCOMPARE(flag, 1);
        QCOMPARE(position_of(channel, FMOD_TIMEUNIT_MS), 2000u);

        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        std::vector<float> heard;
        QCOMPARE(engine.mix(engine.rate / 10, &heard), FMOD_OK);
        const size_t at = size_t(2 * engine.rate) * 2;
        // Past the fade-in, sample for sample the file at 2 s.
        for (size_t i = size_t(engine.rate / 100) * 2; i < heard.size(); ++i)
            QVERIFY2(std::fabs(heard[i] - source[at + i]) < 1e-6, qPrintable(QString::number(i)));
    }

    void seek_past_the_end_ends_data()
    {
        QTest::addColumn<unsigned>("target");
        QTest::addColumn<bool>("paused");
        QTest::newRow("at the end") << 1000u << false;
        QTest::newRow("far past the end") << 90000u << false;
        QTest::newRow("past the end, paused") << 5000u << true;
    }

    // The channel ends at once and rests on the last frame; it stays valid,
    // and a seek back plays again.
    void seek_past_the_end_ends()
    {
        QFETCH(unsigned, target);
        QFETCH(bool, paused);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath("short.wav");
        QVERIFY(testaudio::write_wav_float(path, landmarks(engine.rate, 1.0), engine.rate, 2));
        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, paused, &channel), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 10), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPosition(channel, target, FMOD_TIMEUNIT_MS), FMOD_OK);
        FMOD_BOOL playing = 1;
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QCOMPARE(playing, 0);
        std::vector<float> after;
        QCOMPARE(engine.mix(engine.buffer, &after), FMOD_OK);
        QVERIFY(std::all_of(after.begin(), after.end(), [](float v) { return v == 0.0f; }));
        QCOMPARE(position_of(channel, FMOD_TIMEUNIT_MS), 1000u);

        QCOMPARE(FMOD_Channel_SetPosition(channel, 900, FMOD_TIMEUNIT_MS), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        // It ends within the piece that mixes the last 100 ms, resting there.
        const long mixed = engine.mix_until_silent(channel, engine.rate, nullptr, 64);
        QVERIFY2(mixed >= engine.rate / 10 && mixed < engine.rate / 10 + 64, qPrintable(QString::number(mixed)));
        QCOMPARE(position_of(channel, FMOD_TIMEUNIT_MS), 1000u);
    }

    // Right after a seek, the spectrum shows the new place's tone and none of
    // the old one, before and after the first buffer is mixed.
    void spectrum_after_seek_is_never_stale()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const int n = 1024;
        const int low = 40, high = 200; // bins
        const double seconds = 2.0;
        std::vector<float> samples = testaudio::sine(low * engine.rate / (2.0 * n), 0.5, engine.rate, seconds, 2);
        const std::vector<float> later = testaudio::sine(high * engine.rate / (2.0 * n), 0.5, engine.rate, seconds, 2);
        std::copy(later.begin() + long(later.size() / 2), later.end(), samples.begin() + long(samples.size() / 2));
        const QString path = dir.filePath("two_tones.wav");
        QVERIFY(testaudio::write_wav_float(path, samples, engine.rate, 2));
        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 2), FMOD_OK);
        QVERIFY(std::fabs(bin_reading(channel, n, low) - 0.5f) < 0.01f);

        QCOMPARE(FMOD_Channel_SetPosition(channel, 1500, FMOD_TIMEUNIT_MS), FMOD_OK);
        QVERIFY(bin_reading(channel, n, low) < 0.001f);
        for (int buffers = 1; buffers <= 8; ++buffers) {
            QCOMPARE(engine.mix(engine.buffer), FMOD_OK);
            QVERIFY2(bin_reading(channel, n, low) < 0.01f, qPrintable(QString::number(buffers)));
            QVERIFY(bin_reading(channel, n, high) > 0.0f);
        }
        QVERIFY(std::fabs(bin_reading(channel, n, high) - 0.5f) < 0.01f);
    }

    void volume_ramps_and_spares_the_spectrum_data()
    {
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        QTest::newRow("full to a quarter") << 1.0f << 0.25f;
        QTest::newRow("a quarter to full") << 0.25f << 1.0f;
        QTest::newRow("full to silence") << 1.0f << 0.0f;
        QTest::newRow("silence to 60 %") << 0.0f << 0.6f;
        QTest::newRow("unchanged") << 0.5f << 0.5f;
    }

    // The output follows the volume by at most 1/512 of full scale per frame
    // and then holds it exactly; the spectrum reads the file's own level all
    // along.
    void volume_ramps_and_spares_the_spectrum()
    {
        QFETCH(float, from);
        QFETCH(float, to);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const int n = 1024, bin = 64;
        const double amplitude = 0.5;
        const std::vector<float> source =
            testaudio::sine(bin * engine.rate / (2.0 * n), amplitude, engine.rate, 1.0, 2);
        const QString path = dir.filePath("volume.wav");
        QVERIFY(testaudio::write_wav_float(path, source, engine.rate, 2));
        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        // Set before the first frame is heard, it applies from that frame.
        QCOMPARE(FMOD_Channel_SetVolume(channel, from), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        std::vector<float> out;
        const long change = engine.rate / 5;
        QCOMPARE(engine.mix(change, &out), FMOD_OK);
        QVERIFY(std::fabs(bin_reading(channel, n, bin) - amplitude) < 0.005);
        QCOMPARE(FMOD_Channel_SetVolume(channel, to), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate / 5, &out), FMOD_OK);
        float volume = -1.0f;
        QCOMPARE(FMOD_Channel_GetVolume(channel, &volume), FMOD_OK);
        QCOMPARE(volume, to);
        QVERIFY(std::fabs(bin_reading(channel, n, bin) - amplitude) < 0.005);

        // The gain of each frame, from its larger side.
        const long ramp = long(std::ceil(std::fabs(to - from) * 512.0f));
        const long fade_in = 128; // a channel starting to play fades in
        double previous = from;
        long previous_at = fade_in;
        for (long i = fade_in; i < long(out.size() / 2); ++i) {
            const double s = source[size_t(2 * i)];
            if (std::fabs(s) < 0.2)
                continue;
            const double gain = out[size_t(2 * i)] / s;
            const double allowed = double(i - previous_at) / 512.0 + 1e-5;
            QVERIFY2(std::fabs(gain - previous) <= allowed,
                     qPrintable(QString("frame %1 gain %2 after %3").arg(i).arg(gain).arg(previous)));
            const double expected = i < change ? from : i >= change + ramp ? to : -1.0;
            if (expected >= 0)
                QVERIFY2(std::fabs(gain - expected) < 1e-5, qPrintable(QString("frame %1 gain %2").arg(i).arg(gain)));
            previous = gain;
            previous_at = i;
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineControls)
#include "test_engine_controls.moc"
