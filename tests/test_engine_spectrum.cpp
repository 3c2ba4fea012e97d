// The spectrum reads what is being heard: the right bin, the right amplitude,
// the right speaker channel, at the right moment.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using testengine::Engine;

namespace {

// Interleaved stereo with a different sine on each side.
std::vector<float> two_sines(double left, double right, double amplitude, int rate, double seconds)
{
    // The frame count is truncated toward zero. Left samples go to even indices and right samples
    // to odd ones.
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        out[2 * i] = float(amplitude * std::sin(2.0 * M_PI * left * double(i) / rate));
        out[2 * i + 1] = float(amplitude * std::sin(2.0 * M_PI * right * double(i) / rate));
    }
    return out;
}

// Stereo noise whose level and colour change all the time, so that spectra a
// few frames apart differ.
std::vector<float> swelling_noise(int rate, double seconds)
{
    // A fixed seed makes the noise the same on every run. The state update wraps modulo 2^32,
    // which is defined for unsigned arithmetic.
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    uint32_t state = 12345;
    float low = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        // Reinterpreted as signed and divided by 2^31, the state gives white noise in [-1, 1).
        const float white = float(int32_t(state)) / 2147483648.0f;
        // A one-pole low-pass of the white noise gives the right side a darker colour than the
        // left.
        low = 0.95f * low + 0.05f * white;
        // The level swings between 0.05 and 0.55 three times a second, so loudness changes between
        // nearby frames too.
        const float level = float(0.3 + 0.25 * std::sin(2.0 * M_PI * 3.0 * double(i) / rate));
        out[2 * i] = level * white;
        out[2 * i + 1] = level * (low * 4.0f + 0.2f * white);
    }
    return out;
}

// Walks the length of a, so b must be at least as long. Two empty vectors give 0.
float max_difference(const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// The first largest value wins a tie, and an empty vector gives 0.
int peak_bin(const std::vector<float>& values)
{
    return int(std::max_element(values.begin(), values.end()) - values.begin());
}

// Plays a file on the manual clock and pauses it once the largest window
// lies inside the sound.
FMOD_CHANNEL* play_and_hold(Engine& engine, const QString& path)
{
    // Half a second of mixing puts the channel well past the window, and the 10 ms after the pause
    // covers the fade. Any failure returns null; a null sound skips PlaySound.
    FMOD_SOUND* sound = engine.open(path);
    FMOD_CHANNEL* channel = nullptr;
    if (!sound || FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel) != FMOD_OK
        || engine.mix(engine.rate / 2) != FMOD_OK || FMOD_Channel_SetPaused(channel, 1) != FMOD_OK
        || engine.mix(engine.rate / 100) != FMOD_OK) // the fade out
        return nullptr;
    return channel;
}

}

// noise.wav is written by the first data row that needs it and reused by the others.
class TestEngineSpectrum : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Window ids 0 to 5 are paired with names in this order, and the data row id is passed
    // straight into FMOD_DSP_FFT_WINDOW. Id 3 is the Hann window for the 8192 row.
    void sine_reads_its_amplitude_in_its_bin_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("numvalues");
        QTest::addColumn<int>("bin");
        const char* names[] = {"rectangle", "triangle", "hamming", "hann", "blackman", "blackman-harris"};
        for (int w = 0; w < 6; ++w) {
            QTest::addRow("%s 4096", names[w]) << w << 4096 << 100;
            QTest::addRow("%s 64", names[w]) << w << 64 << 9;
        }
        QTest::addRow("hann 8192") << 3 << 8192 << 1000;
    }

    void sine_reads_its_amplitude_in_its_bin()
    {
        QFETCH(int, window);
        QFETCH(int, numvalues);
        QFETCH(int, bin);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const double amplitude = 0.5;
        // Centring the tone on its bin avoids any loss between bins. With 64 values and bin 9 at
        // 48000 Hz, the tone is 9 * 48000 / 128 = 3375 Hz.
        const double frequency = double(bin) * engine.rate / (2.0 * numvalues);
        const QString path = dir.filePath(QString("sine_%1_%2.wav").arg(numvalues).arg(window));
        QVERIFY(testaudio::write_wav_float(path, testaudio::sine(frequency, amplitude, engine.rate, 1.2, 2),
                                           engine.rate, 2));
        FMOD_CHANNEL* channel = play_and_hold(engine, path);
        QVERIFY(channel);

        // Prefilled with -1, so any value the call fails to write fails the non-negative check
        // below.
        std::vector<float> values(size_t(numvalues), -1.0f);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW(window)), FMOD_OK);
        QCOMPARE(peak_bin(values), bin);
        // Within 0.5 % of the amplitude, which is 0.0025.
        QVERIFY2(std::fabs(values[size_t(bin)] - amplitude) < 0.005 * amplitude,
                 qPrintable(QString::number(values[size_t(bin)])));
        for (float v : values)
            QVERIFY(v >= 0.0f && std::isfinite(v));
        // Far from the peak only leakage remains, the rectangle's and
        // triangle's being the widest.
        const float far = values[size_t(bin / 3)];
        // bin / 3 is bin 33 for the 4096 rows and bin 3 for the 64 rows. Window ids 0 and 1 may
        // leak up to 5 % of the amplitude there, the others 1 %.
        QVERIFY2(far < (window <= 1 ? 0.05 : 0.01) * amplitude, qPrintable(QString::number(far)));

        // Paused, the spectrum stays where the channel rests.
        std::vector<float> again(values.size());
        // Mixes 50 ms while paused; the spectrum must then be bit-for-bit the same as before.
        QCOMPARE(engine.mix(engine.rate / 20), FMOD_OK);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, again.data(), numvalues, 0, FMOD_DSP_FFT_WINDOW(window)), FMOD_OK);
        QVERIFY(again == values);
    }

    void channel_offset_picks_the_speaker()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        // At 48000 Hz, bins 60 and 200 of 1024 are 1406.25 Hz on the left and 4687.5 Hz on the
        // right.
        const int n = 1024;
        const int left = 60, right = 200;
        const QString path = dir.filePath("sides.wav");
        QVERIFY(testaudio::write_wav_float(
            path, two_sines(left * engine.rate / (2.0 * n), right * engine.rate / (2.0 * n), 0.25, engine.rate, 1.2),
            engine.rate, 2));
        FMOD_CHANNEL* channel = play_and_hold(engine, path);
        QVERIFY(channel);
        std::vector<float> values(n);
        // Channel offset 0 is the left speaker and 1 the right. Each must show its own tone, with
        // the other side's bin below 0.001.
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
        QCOMPARE(peak_bin(values), left);
        QVERIFY(values[right] < 0.001f);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), n, 1, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
        QCOMPARE(peak_bin(values), right);
        QVERIFY(values[left] < 0.001f);
        // A stereo sound has no offset 2.
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), n, 2, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_PARAM);
    }

    // A kick shows in the spectrum when it is heard, not half a window or a
    // device buffer later: stepped 64 frames at a time, the position is the
    // frames mixed and the loudest reading comes within 2.5 ms of the kick.
    void kick_shows_when_heard()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const int rate = engine.rate;
        const double kick = 0.8;
        // Mono silence lasting 1.6 s, with the kick centred at 0.8 s. At 48000 Hz that is frame
        // 38400, and the 480-frame burst runs from 38160 to 38639.
        std::vector<float> samples(size_t(1.6 * rate), 0.0f);
        const int length = rate / 100; // 10 ms at 80 Hz, Hann-shaped
        for (int i = 0; i < length; ++i)
            samples[size_t(kick * rate) - size_t(length / 2) + size_t(i)] =
                float(0.9 * std::sin(M_PI * i / length) * std::sin(2 * M_PI * 80.0 * i / rate));
        const QString path = dir.filePath("kick.wav");
        QVERIFY(testaudio::write_wav_float(path, samples, rate, 1));

        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        const int n = 256;
        const int step = 64;
        std::vector<float> values(n);
        double best = -1.0;
        long best_at = 0;
        double early = 0.0;
        // Each step checks that the position equals the frames mixed so far, then sums the squared
        // values as the reading's energy. It keeps the loudest reading with its frame, and the
        // loudest reading from more than 30 ms before the kick (frame 36960 at 48000 Hz).
        for (long mixed = 0;; mixed += step) {
            FMOD_BOOL playing = 0;
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            if (!playing)
                break;
            unsigned frame = 0;
            QCOMPARE(FMOD_Channel_GetPosition(channel, &frame, FMOD_TIMEUNIT_PCM), FMOD_OK);
            QCOMPARE(long(frame), mixed);
            QCOMPARE(FMOD_Channel_GetSpectrum(channel, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
            double energy = 0.0;
            for (float v : values)
                energy += double(v) * v;
            if (energy > best) {
                best = energy;
                best_at = mixed;
            }
            if (mixed < long((kick - 0.03) * rate))
                early = std::max(early, energy);
            // The sound is 1.6 s long, so a channel still playing at 2 s fails rather than looping
            // forever.
            QVERIFY(mixed < 2 * rate);
            QCOMPARE(engine.mix(step), FMOD_OK);
        }
        QVERIFY(best > 0.0);
        // The 80 Hz carrier's phase within the window moves the loudest
        // reading by a step or two (the old real-time check allowed 10 ms).
        QVERIFY2(std::abs(best_at - long(kick * rate)) <= rate / 400, qPrintable(QString::number(best_at)));
        // Before the kick every reading must stay below 1 % of the loudest.
        QVERIFY2(early < best * 0.01, qPrintable(QString::number(early / best)));
    }

    // The spectrum of a stream at a frame, without playing it, is the one a
    // channel shows while that frame is heard: same samples, same transform.
    // Centred an offset away from the frame heard, the channel's is the
    // stream's at that frame exactly.
    void spectrum_at_equals_the_channels_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("numvalues");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("unit");
        // For millisecond rows this is the offset at 48000 Hz: -100 ms is -4800, 50 ms is 2400,
        // and -300 ms is -14400. The PCM row's -1 is used as it stands.
        QTest::addColumn<int>("frames_at_48k"); // the centre's move, scaled to the output rate
        const int bh = FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS;
        const int ms = FMOD_TIMEUNIT_MS, pcm = FMOD_TIMEUNIT_PCM;
        QTest::addRow("blackman-harris 4096") << bh << 4096 << 0 << pcm << 0;
        QTest::addRow("hann 512") << int(FMOD_DSP_FFT_WINDOW_HANNING) << 512 << 0 << pcm << 0;
        QTest::addRow("100 ms older") << bh << 4096 << -100 << ms << -4800;
        QTest::addRow("50 ms newer") << bh << 4096 << 50 << ms << 2400;
        QTest::addRow("300 ms older, the picture offset's limit") << bh << 4096 << -300 << ms << -14400;
        QTest::addRow("one frame older") << bh << 4096 << -1 << pcm << -1;
    }

    void spectrum_at_equals_the_channels()
    {
        QFETCH(int, window);
        QFETCH(int, numvalues);
        QFETCH(int, offset);
        QFETCH(int, unit);
        QFETCH(int, frames_at_48k);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath("noise.wav");
        if (!QFile::exists(path))
            QVERIFY(testaudio::write_wav_float(path, swelling_noise(engine.rate, 1.2), engine.rate, 2));
        FMOD_CHANNEL* channel = play_and_hold(engine, path);
        QVERIFY(channel);
        unsigned heard = 0;
        // The frame being heard after play_and_hold, about 24480 at 48000 Hz.
        QCOMPARE(FMOD_Channel_GetPosition(channel, &heard, FMOD_TIMEUNIT_PCM), FMOD_OK);
        std::vector<float> live(static_cast<size_t>(numvalues));
        // Offset 1 reads the right side, which holds the low-passed noise. Row offset 0 uses the
        // plain call, and every other row uses the offset call.
        if (offset == 0)
            QCOMPARE(FMOD_Channel_GetSpectrum(channel, live.data(), numvalues, 1, FMOD_DSP_FFT_WINDOW(window)),
                     FMOD_OK);
        else
            QCOMPARE(FMOD_Channel_GetSpectrumOffset(channel, offset, FMOD_TIMEUNIT(unit), live.data(), numvalues, 1,
                                                    FMOD_DSP_FFT_WINDOW(window)),
                     FMOD_OK);
        // For PCM rows the frame offset is added as given. For millisecond rows it is rescaled in
        // 64 bits to the engine's rate: at 44100 Hz, -4800 becomes -4410. At 48000 Hz, -100 ms
        // from 24480 gives frame 19680.
        const unsigned position =
            unsigned(int(heard)
                     + (unit == FMOD_TIMEUNIT_PCM ? frames_at_48k : int(int64_t(frames_at_48k) * engine.rate / 48000)));

        // A second, separately opened sound, so reading it does not touch the playing channel.
        FMOD_SOUND* offline = engine.open(path);
        QVERIFY(offline);
        std::vector<float> at(static_cast<size_t>(numvalues));
        // An earlier position first, so the one compared is reached reading on.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(offline, position / 2, at.data(), numvalues, 1, FMOD_DSP_FFT_WINDOW(window)),
                 FMOD_OK);
        QCOMPARE(FMOD_Sound_GetSpectrumAt(offline, position, at.data(), numvalues, 1, FMOD_DSP_FFT_WINDOW(window)),
                 FMOD_OK);
        // Agreement must be within one millionth of the live spectrum's peak.
        QVERIFY2(max_difference(live, at) <= 1e-6f * *std::max_element(live.begin(), live.end()),
                 qPrintable(QString::number(max_difference(live, at))));
        // A neighbouring frame gives another spectrum: the comparison sees position.
        std::vector<float> other(static_cast<size_t>(numvalues));
        QCOMPARE(
            FMOD_Sound_GetSpectrumAt(offline, position + 64, other.data(), numvalues, 1, FMOD_DSP_FFT_WINDOW(window)),
            FMOD_OK);
        // 64 frames on, the spectrum must differ by more than a thousandth of the peak, so the
        // match above cannot come from a spectrum that ignores position.
        QVERIFY(max_difference(live, other) > 1e-3f * *std::max_element(live.begin(), live.end()));
        // Going back further than the ring keeps decodes again, to the same result.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(offline, unsigned(engine.rate), other.data(), numvalues, 1,
                                          FMOD_DSP_FFT_WINDOW(window)),
                 FMOD_OK);
        QCOMPARE(FMOD_Sound_GetSpectrumAt(offline, position, other.data(), numvalues, 1, FMOD_DSP_FFT_WINDOW(window)),
                 FMOD_OK);
        // Must be identical after the jump, not merely close.
        QVERIFY(other == at);
    }

    // Without a device: streams open and give spectra, nothing plays, and the
    // edges of the sound read as silence around it.
    void spectrum_at_without_output()
    {
        FMOD_SYSTEM* system = nullptr;
        QCOMPARE(FMOD_System_Create(&system), FMOD_OK);
        // A second Init is refused. Without output the rate is fixed at 48000 Hz.
        QCOMPARE(FMOD_System_Init(system, 4, FMOD_INIT_NO_OUTPUT, nullptr), FMOD_OK);
        QCOMPARE(FMOD_System_Init(system, 4, FMOD_INIT_NO_OUTPUT, nullptr), FMOD_ERR_INITIALIZED);
        int rate = 0;
        QCOMPARE(FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr), FMOD_OK);
        QCOMPARE(rate, 48000);
        const int n = 1024;
        const int bin = 50;
        const QString path = dir.filePath("offline_sine.wav");
        // Half a second of mono sine in bin 50 of 1024, which is 50 * 48000 / 2048 = 1171.875 Hz.
        QVERIFY(testaudio::write_wav_float(path, testaudio::sine(bin * 48000.0 / (2 * n), 0.5, 48000, 0.5), 48000, 1));
        FMOD_SOUND* sound = nullptr;
        QCOMPARE(FMOD_System_CreateStream(system, path.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &sound), FMOD_OK);
        FMOD_CHANNEL* channel = nullptr;
        // Without output nothing can play, and the out-pointer stays null.
        QCOMPARE(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_ERR_UNSUPPORTED);
        QVERIFY(!channel);

        std::vector<float> values(n);
        // Frame 12000 is 0.25 s in, so the whole window lies inside the sound. The tolerance is
        // 0.5 % of 0.5.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 12000, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
        QCOMPARE(peak_bin(values), bin);
        QVERIFY(std::fabs(values[bin] - 0.5f) < 0.0025f);
        // At the very start half the window lies before the sound.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_OK);
        // With a rectangular window half filled with silence, the tone reads at half its
        // amplitude, 0.25.
        QVERIFY(std::fabs(values[bin] - 0.25f) < 0.01f);
        // Past the end, silence.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 48000, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_HANNING), FMOD_OK);
        // Frame 48000 is one second in, past the sound's 24000 frames, so every value is exactly
        // zero.
        QCOMPARE(*std::max_element(values.begin(), values.end()), 0.0f);

        // 1000 values are refused where 1024 are accepted, offset 1 does not exist on a mono
        // sound, and a null buffer is refused.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, values.data(), 1000, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, values.data(), n, 1, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, nullptr, n, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_PARAM);
        // The null channel left by the refused PlaySound, passed as a sound, reads as an invalid
        // handle.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(reinterpret_cast<FMOD_SOUND*>(channel), 0, values.data(), n, 0,
                                          FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
        // A released sound is an invalid handle.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, values.data(), n, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_System_Release(system), FMOD_OK);
    }

    void spectrum_at_refuses_a_playing_stream()
    {
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath("busy.wav");
        QVERIFY(testaudio::write_wav_float(path, testaudio::sine(440, 0.5, engine.rate, 1.0), engine.rate, 1));
        FMOD_SOUND* sound = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        // The sound starts paused, yet its stream is still held by the channel.
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        std::vector<float> values(256);
        // The stream a channel holds is refused for offline spectra, even while the channel is
        // paused at frame 0.
        QCOMPARE(FMOD_Sound_GetSpectrumAt(sound, 0, values.data(), 256, 0, FMOD_DSP_FFT_WINDOW_HANNING),
                 FMOD_ERR_CHANNEL_BUSY);
    }
};

QTEST_GUILESS_MAIN(TestEngineSpectrum)
#include "test_engine_spectrum.moc"
