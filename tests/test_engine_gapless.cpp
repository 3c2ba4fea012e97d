// Songs one after another with no gap (FMOD_Channel_QueueSound), stepped on
// the manual clock: one sine cut into two files must come out as one sine.
// An inserted or lost frame at the join shifts the second song's phase; the
// test measures that shift in output frames.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using testengine::Engine;

namespace {

constexpr double tone = 3000.0;
constexpr double amplitude = 0.5;

// Stereo samples of one sine from `seconds_from` on, at `rate`.
std::vector<float> sine_part(int rate, double seconds_from, long frames)
{
    std::vector<float> out(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        const double t = seconds_from + double(i) / rate;
        out[2 * i] = out[2 * i + 1] = float(amplitude * std::cos(2 * M_PI * tone * t));
    }
    return out;
}

// The whole stream as the engine decodes it at the output rate.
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

// How many output frames late (positive: inserted) `out`'s left channel
// follows the one sine over [from, to), to a hundredth of a frame.
double lag_frames(const std::vector<float>& out, int rate, long from, long to)
{
    double best = 0.0, best_error = 1e30;
    for (double lag = -4.0; lag <= 4.0; lag += 0.01) {
        double error = 0.0;
        for (long n = from; n < to; ++n) {
            const double d = out[2 * n] - amplitude * std::cos(2 * M_PI * tone * (double(n) - lag) / rate);
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = lag;
        }
    }
    return best;
}

// Tones that no shift of a few frames maps onto themselves, so that a
// frame inserted or lost at a join shows as a lag.
std::vector<float> chord(int rate, long frames)
{
    std::vector<float> out(size_t(frames) * 2);
    for (long i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = 0.2 * std::sin(2 * M_PI * 311 * t) + 0.15 * std::sin(2 * M_PI * 1733 * t)
                         + 0.1 * std::sin(2 * M_PI * 4129 * t) + 0.05 * std::sin(2 * M_PI * 7001 * t);
        out[2 * i] = out[2 * i + 1] = float(v);
    }
    return out;
}

// Frames [from, to) of stereo samples.
std::vector<float> frames_of(const std::vector<float>& all, long from, long to)
{
    return {all.begin() + 2 * from, all.begin() + 2 * to};
}

// The lag (output frames, within +-16) at which `out` best matches
// `reference` over [from, to) of the left channel.
int best_lag(const std::vector<float>& out, const std::vector<float>& reference, long from, long to)
{
    int best = 0;
    double best_error = 1e30;
    for (int lag = -16; lag <= 16; ++lag) {
        double error = 0.0;
        for (long n = from; n < to; ++n) {
            const double d = out[2 * (n + lag)] - reference[2 * n];
            error += d * d;
        }
        if (error < best_error) {
            best_error = error;
            best = lag;
        }
    }
    return best;
}

// RMS of out - reference over frames [from, to), in dB of full scale.
double error_db(const std::vector<float>& out, const std::vector<float>& reference, long from, long to)
{
    double sum = 1e-30;
    for (long n = 2 * from; n < 2 * to; ++n)
        sum += double(out[n] - reference[n]) * (out[n] - reference[n]);
    return 10 * std::log10(sum / double(2 * (to - from)));
}

// The largest step from one frame to the next in out[from, to).
double largest_step(const std::vector<float>& out, long from, long to)
{
    double step = 0.0;
    for (long n = from + 1; n < to; ++n)
        step = std::max(step, double(std::fabs(out[2 * n] - out[2 * (n - 1)])));
    return step;
}

}

class EngineGaplessTest : public QObject
{
    Q_OBJECT

private slots:
    // The first song's rate, then the second's; 0 stands for the output's.
    void join_data()
    {
        QTest::addColumn<int>("first_rate");
        QTest::addColumn<int>("second_rate");
        QTest::newRow("same rate") << 0 << 0;
        QTest::newRow("44.1 kHz then the output's") << 44100 << 0;
        QTest::newRow("the output's then 44.1 kHz") << 0 << 44100;
    }

    void join()
    {
        QFETCH(int, first_rate);
        QFETCH(int, second_rate);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        QCOMPARE(engine.channels, 2);
        const int rate = engine.rate;
        const int rate_a = first_rate ? first_rate : rate;
        const int rate_b = second_rate ? second_rate : rate;

        // The cut falls at a crest of the sine: A's 0.4 s end there.
        QTemporaryDir dir;
        const long frames_a = long(0.4 * rate_a);
        const double seconds_a = double(frames_a) / rate_a;
        const QString a = dir.filePath("a.wav"), b = dir.filePath("b.wav");
        QVERIFY(testaudio::write_wav_float(a, sine_part(rate_a, 0.0, frames_a), rate_a, 2));
        QVERIFY(testaudio::write_wav_float(b, sine_part(rate_b, seconds_a, long(0.4 * rate_b)), rate_b, 2));
        const std::vector<float> da = decoded(engine, a), db = decoded(engine, b);
        const long join = long(da.size() / 2);
        // The first song as resampled lasts as long as it should.
        QVERIFY2(std::fabs(double(join) - seconds_a * rate) <= 1.0, qPrintable(QString::number(join)));

        FMOD_SOUND* first = engine.open(a);
        FMOD_SOUND* second = engine.open(b);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 0, &channel), FMOD_OK);
        QCOMPARE(FMOD_Channel_QueueSound(channel, second), FMOD_OK);
        std::vector<float> out;
        QCOMPARE(engine.mix(join - 1000, &out), FMOD_OK);

        // Mid-song, then on the join: the window reads both songs, so the
        // sine reads as loud across the join as inside a song.
        std::vector<float> inside(4096), across(4096);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, inside.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                 FMOD_OK);
        FMOD_SOUND* heard = nullptr;
        QCOMPARE(FMOD_Channel_GetCurrentSound(channel, &heard), FMOD_OK);
        QCOMPARE(heard, first);
        QCOMPARE(engine.mix(1200, &out), FMOD_OK);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, across.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                 FMOD_OK);
        const float peak_inside = *std::max_element(inside.begin(), inside.end());
        const float peak_across = *std::max_element(across.begin(), across.end());
        QVERIFY2(std::fabs(peak_across - peak_inside) < 0.05f * peak_inside,
                 qPrintable(QString("%1 against %2").arg(peak_across).arg(peak_inside)));

        // The channel plays the second song now, from its beginning.
        QCOMPARE(FMOD_Channel_GetCurrentSound(channel, &heard), FMOD_OK);
        QCOMPARE(heard, second);
        unsigned position = 0;
        QCOMPARE(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QCOMPARE(long(position), long(out.size() / 2) - join);
        // The first can go; the channel plays on.
        QCOMPARE(FMOD_Sound_Release(first), FMOD_OK);
        FMOD_BOOL playing = 0;
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QVERIFY(playing);
        const long rest = engine.mix_until_silent(channel, 2 * rate, &out);
        QVERIFY(rest > 0);

        // Sample for sample the two songs as decoded, end to end.
        std::vector<float> expected = da;
        expected.insert(expected.end(), db.begin(), db.end());
        QVERIFY(out.size() >= expected.size());
        long differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += std::fabs(out[i] - expected[i]) > 1e-6f;
        QCOMPARE(differing, 0L);

        // Against the one sine: frames inserted (+) or lost (-) at the join.
        const double before = lag_frames(out, rate, join - 600, join - 100);
        const double after = lag_frames(out, rate, join + 100, join + 600);
        qInfo("%s: join at output frame %ld; frames inserted at the join: %.2f", QTest::currentDataTag(), join,
              after - before);
        QVERIFY(std::fabs(after - before) <= (rate_a == rate && rate_b == rate ? 0.01 : 1.0));
        // No click: no step at the join beyond the sine's own.
        const double own = largest_step(out, join - 600, join - 100);
        const double at_join = largest_step(out, join - 50, join + 50);
        qInfo("%s: largest step at the join %.4f, inside the song %.4f", QTest::currentDataTag(), at_join, own);
        QVERIFY(at_join <= 1.1 * own);
        FMOD_Sound_Release(second);
    }

    // One recording cut at an arbitrary sample and encoded, played as two
    // songs: the join must neither insert nor lose a frame, and must sound as
    // the recording does there, within the codec's own error. The reference
    // is the recording uncut, converted to the output rate as one stream.
    void formats_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<double>("codec_db"); // the codec's error at most, away from the join
        const QStringList smpb{"-c:a", "aac", "-use_editlist", "0", "-movflags", "use_metadata_tags"};
        QTest::newRow("WAV 44.1 kHz") << "wav" << 44100 << QStringList{"-c:a", "pcm_f32le"} << -100.0;
        QTest::newRow("FLAC 48 kHz") << "flac" << 48000 << QStringList{"-sample_fmt", "s32"} << -90.0;
        QTest::newRow("FLAC 44.1 kHz") << "flac" << 44100 << QStringList{"-sample_fmt", "s32"} << -90.0;
        QTest::newRow("MP3 44.1 kHz") << "mp3" << 44100 << QStringList{"-c:a", "libmp3lame", "-b:a", "192k"} << -35.0;
        QTest::newRow("MP3 48 kHz") << "mp3" << 48000 << QStringList{"-c:a", "libmp3lame", "-b:a", "192k"} << -35.0;
        QTest::newRow("AAC 48 kHz") << "m4a" << 48000 << QStringList{"-c:a", "aac", "-b:a", "192k"} << -35.0;
        QTest::newRow("AAC 44.1 kHz") << "m4a" << 44100 << QStringList{"-c:a", "aac", "-b:a", "192k"} << -35.0;
        QTest::newRow("AAC by iTunSMPB") << "m4a" << 44100 << smpb << -35.0;
        QTest::newRow("Vorbis 44.1 kHz") << "ogg" << 44100 << QStringList{"-c:a", "libvorbis", "-q:a", "6"} << -35.0;
        QTest::newRow("Vorbis 48 kHz") << "ogg" << 48000 << QStringList{"-c:a", "libvorbis", "-q:a", "6"} << -35.0;
        QTest::newRow("Opus 48 kHz") << "opus" << 48000 << QStringList{"-c:a", "libopus", "-b:a", "192k"} << -35.0;
    }

    void formats()
    {
        QFETCH(QString, suffix);
        QFETCH(int, rate);
        QFETCH(QStringList, arguments);
        QFETCH(double, codec_db);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        QCOMPARE(engine.channels, 2);

        // The first part outlasts the ring, so that its run still decodes
        // when the second is queued.
        QTemporaryDir dir;
        const long cut = 77'777, total = 99'991;
        const std::vector<float> recording = chord(rate, total);
        const QString whole = dir.filePath("whole.wav");
        QVERIFY(testaudio::write_wav_float(whole, recording, rate, 2));
        const long bounds[] = {0, cut, total};
        QString parts[2];
        for (int p = 0; p < 2; ++p) {
            const QString raw = dir.filePath(QString("raw%1.wav").arg(p));
            QVERIFY(testaudio::write_wav_float(raw, frames_of(recording, bounds[p], bounds[p + 1]), rate, 2));
            QStringList with = arguments;
            if (QString(QTest::currentDataTag()) == "AAC by iTunSMPB") {
                // FFmpeg's AAC encoder: 1024 samples of delay, whole frames
                // of 1024.
                const long samples = bounds[p + 1] - bounds[p];
                const long padding = (samples + 1024 + 1023) / 1024 * 1024 - samples - 1024;
                with << "-metadata" << QString::asprintf(" 00000000 00000400 %08lX %016lX 00000000", padding, samples);
                with.last().prepend("iTunSMPB=");
            }
            parts[p] = dir.filePath(QString("part%1.%2").arg(p).arg(suffix));
            QVERIFY(testaudio::encode(raw, parts[p], with));
        }
        const std::vector<float> reference = decoded(engine, whole);

        FMOD_SOUND* first = engine.open(parts[0]);
        FMOD_SOUND* second = engine.open(parts[1]);
        QVERIFY(first && second);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 0, &channel), FMOD_OK);
        QCOMPARE(FMOD_Channel_QueueSound(channel, second), FMOD_OK);
        std::vector<float> out;
        QVERIFY(engine.mix_until_silent(channel, 2 * total, &out) > 0);
        // A seek lands on its frame of the recording, the encoder's delay
        // left out as at the start.
        const long seek = 30'011;
        std::vector<float> sought;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 1, &channel), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPosition(channel, unsigned(seek), FMOD_TIMEUNIT_PCM), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        QCOMPARE(engine.mix(8192, &sought), FMOD_OK);
        FMOD_Channel_Stop(channel);
        FMOD_Sound_Release(first);
        FMOD_Sound_Release(second);
        const std::vector<float> from_seek = frames_of(reference, seek, seek + 8192);
        QCOMPARE(best_lag(sought, from_seek, 1000, 6000), 0);

        const long frames = long(reference.size() / 2);
        const long join = long(std::lround(double(cut) * engine.rate / rate));
        const long near = 512;
        QVERIFY2(long(out.size() / 2) >= frames - 2, qPrintable(QString("%1 of %2").arg(out.size() / 2).arg(frames)));
        // Lags within each song, then the error by the join against inside.
        const int lag_before = best_lag(out, reference, join - 4000, join - near);
        const int lag_after = best_lag(out, reference, join + near, join + 4000);
        const double at_join = error_db(out, reference, join - near, join + near);
        const double inside = std::max(error_db(out, reference, join - 8000, join - near),
                                       error_db(out, reference, join + near, join + 8000));
        qInfo("%s: lag %d then %d frames; error %.1f dB at the join, %.1f dB inside", QTest::currentDataTag(),
              lag_before, lag_after, at_join, inside);
        QCOMPARE(lag_before, 0);
        QCOMPARE(lag_after, 0);
        QVERIFY(inside <= codec_db);
        QVERIFY(at_join <= std::max(inside + 1.0, codec_db));
    }

    // A bad handle changes nothing; a stream that plays cannot follow;
    // a stopped channel lets go of the one queued.
    void misuse()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.wav");
        QVERIFY(testaudio::write_wav_float(path, sine_part(engine.rate, 0, engine.rate / 10), engine.rate, 2));
        FMOD_SOUND* first = engine.open(path);
        FMOD_SOUND* second = engine.open(path);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 0, &channel), FMOD_OK);
        QCOMPARE(FMOD_Channel_QueueSound(nullptr, second), FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_Channel_QueueSound(channel, reinterpret_cast<FMOD_SOUND*>(0x1234)), FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_Channel_QueueSound(channel, first), FMOD_ERR_CHANNEL_BUSY);
        FMOD_SOUND* heard = nullptr;
        QCOMPARE(FMOD_Channel_GetCurrentSound(channel, nullptr), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Channel_QueueSound(channel, second), FMOD_OK);
        // Its run is the callback's: no reading it meanwhile.
        float data[64];
        unsigned got = 0;
        QCOMPARE(FMOD_Sound_ReadData(second, data, sizeof data, &got), FMOD_ERR_CHANNEL_BUSY);
        QCOMPARE(FMOD_Sound_GetSpectrumAt(second, 0, data, 64, 0, FMOD_DSP_FFT_WINDOW_RECT), FMOD_ERR_CHANNEL_BUSY);
        // Taken off again: the channel ends after its own stream.
        QCOMPARE(FMOD_Channel_QueueSound(channel, nullptr), FMOD_OK);
        QVERIFY(engine.mix_until_silent(channel, engine.rate) > 0);
        QCOMPARE(FMOD_Channel_GetCurrentSound(channel, &heard), FMOD_OK);
        QCOMPARE(heard, first);
        // Queued and stopped: the queued stream is free to play elsewhere.
        FMOD_CHANNEL* again = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, first, 0, &again), FMOD_OK);
        QCOMPARE(FMOD_Channel_QueueSound(again, second), FMOD_OK);
        QCOMPARE(FMOD_Channel_Stop(again), FMOD_OK);
        QCOMPARE(FMOD_Channel_QueueSound(again, second), FMOD_ERR_INVALID_HANDLE);
        FMOD_CHANNEL* other = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, second, 0, &other), FMOD_OK);
        // Released while queued: the channel plays its own to the end.
        FMOD_SOUND* third = engine.open(path);
        QCOMPARE(FMOD_Channel_QueueSound(other, third), FMOD_OK);
        QCOMPARE(FMOD_Sound_Release(third), FMOD_OK);
        QVERIFY(engine.mix_until_silent(other, engine.rate) > 0);
        FMOD_Sound_Release(first);
        FMOD_Sound_Release(second);
    }
};

QTEST_MAIN(EngineGaplessTest)
#include "test_engine_gapless.moc"
