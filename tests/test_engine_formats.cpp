// Every format the engine is asked to play plays to its end, and a stream's
// life (replay, release) leaves nothing behind.
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using testengine::Engine;

// Each test builds its own Engine; the audio files live in dir, a temporary directory that is
// deleted together with the object.
class TestEngineFormats : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // This caches by a file name built from rate, channels and seconds, so later calls with the
    // same values reuse the first file. The write result is not checked here; a failed write shows
    // up later, when encode or open cannot read the file.
    QString wav_source(int rate, int channels, double seconds)
    {
        const QString path = dir.filePath(QString("source_%1_%2_%3.wav").arg(rate).arg(channels).arg(seconds));
        if (!QFile::exists(path))
            testaudio::write_wav_int16(path, testaudio::sine(440.0, 0.5, rate, seconds, channels), rate, channels);
        return path;
    }

private slots:
    // Each row gives the file name, whose suffix picks the container, the source's rate and
    // channel count, and the arguments passed to testaudio::encode; an empty list means a WAV file
    // written directly.
    void plays_to_its_end_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("encoder");

        QTest::newRow("wav 16-bit 44.1k stereo") << "a.wav" << 44100 << 2 << QStringList{};
        QTest::newRow("wav float 48k mono") << "b.wav" << 48000 << 1 << QStringList{"-c:a", "pcm_f32le"};
        QTest::newRow("mp3") << "c.mp3" << 44100 << 2 << QStringList{"-c:a", "libmp3lame", "-b:a", "128k"};
        QTest::newRow("aac adts") << "d.aac" << 44100 << 2 << QStringList{"-c:a", "aac", "-f", "adts"};
        QTest::newRow("aac m4a") << "e.m4a" << 48000 << 2 << QStringList{"-c:a", "aac"};
        QTest::newRow("flac") << "f.flac" << 96000 << 2 << QStringList{"-c:a", "flac"};
        QTest::newRow("ogg vorbis") << "g.ogg" << 44100 << 2 << QStringList{"-c:a", "libvorbis"};
        QTest::newRow("opus") << "h.opus" << 48000 << 2 << QStringList{"-c:a", "libopus"};
        QTest::newRow("wav 8k 5.1") << "i.wav" << 8000 << 6 << QStringList{};
    }

    void plays_to_its_end()
    {
        QFETCH(QString, name);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, encoder);
        const double seconds = 1.0;
        const QString path = dir.filePath(name);
        // Only WAV rows with no encoder arguments are written here as 16-bit; the float WAV row
        // and every compressed row are encoded from the cached WAV source of the same rate and
        // channel count.
        if (name.endsWith(".wav") && encoder.isEmpty())
            QVERIFY(
                testaudio::write_wav_int16(path, testaudio::sine(440.0, 0.5, rate, seconds, channels), rate, channels));
        else
            QVERIFY(testaudio::encode(wav_source(rate, channels, seconds), path, encoder));

        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_RESULT r = FMOD_OK;
        FMOD_SOUND* sound = engine.open(path, &r);
        QCOMPARE(r, FMOD_OK);
        QVERIFY(sound);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        QVERIFY(channel);

        // It ends after its duration, neither early nor late: to the frame
        // where nothing is decoded lossily, else within the encoder's padding.
        const int piece = 64;
        // mix_until_silent returns the frames mixed until the channel falls silent, or a negative
        // number if it is still playing after 2 * rate frames. Mixing in pieces of 64 frames means
        // the count can pass the end by less than one piece, which the check below allows.
        const long mixed = engine.mix_until_silent(channel, 2 * engine.rate, nullptr, piece);
        QVERIFY2(mixed >= 0, "still playing long after its duration");
        unsigned heard = 0;
        QCOMPARE(FMOD_Channel_GetPosition(channel, &heard, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QVERIFY2(mixed >= long(heard) && mixed < long(heard) + piece, qPrintable(QString::number(mixed)));
        // Lossless files must end within one frame; lossy ones within 0.06 s of output frames, for
        // example 2880 frames at 48 kHz.
        const double slack = name.endsWith(".wav") || name.endsWith(".flac") ? 1.0 : 0.06 * engine.rate;
        QVERIFY2(std::fabs(heard - seconds * engine.rate) <= slack, qPrintable(QString::number(heard)));

        // A channel that ran out stays valid: it answers, and can be stopped once.
        FMOD_BOOL playing = 1;
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QCOMPARE(playing, 0);
        // Stop succeeds once on a channel that ran out by itself; after that the handle is dead.
        QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
    }

    void length_and_tags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QStringList>("encoder");
        QTest::addColumn<bool>("tagged");
        // ffmpeg writes each container's own kind of tags: ID3 in MP3,
        // Vorbis comments in Ogg, FLAC and Opus, atoms in MP4, INFO in WAV.
        const QStringList tags{"-metadata", "title=Née à Zürich", "-metadata", "artist=Ærø"};
        // plain.wav is written without tags, so each lookup on it must fail with
        // FMOD_ERR_TAGNOTFOUND.
        QTest::newRow("wav written here, untagged") << "plain.wav" << 1.5 << QStringList{} << false;
        QTest::newRow("wav with INFO") << "t.wav" << 1.5 << tags << true;
        QTest::newRow("mp3 with ID3") << "t.mp3" << 1.5 << tags << true;
        QTest::newRow("mp3 untagged") << "u.mp3" << 1.5 << QStringList{} << false;
        QTest::newRow("ogg vorbis") << "t.ogg" << 1.5 << (QStringList{"-c:a", "libvorbis"} + tags) << true;
        QTest::newRow("flac") << "t.flac" << 1.5 << tags << true;
        QTest::newRow("opus") << "t.opus" << 1.5 << (QStringList{"-c:a", "libopus"} + tags) << true;
        QTest::newRow("aac m4a") << "t.m4a" << 1.5 << (QStringList{"-c:a", "aac"} + tags) << true;
    }

    void length_and_tags()
    {
        QFETCH(QString, name);
        QFETCH(double, seconds);
        QFETCH(QStringList, encoder);
        QFETCH(bool, tagged);
        // This uses the default clock, since nothing here is mixed.
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath(name);
        const auto samples = testaudio::sine(440.0, 0.5, 48000, seconds, 2);
        if (name == "plain.wav")
            QVERIFY(testaudio::write_wav_int16(path, samples, 48000, 2));
        else
            QVERIFY(testaudio::encode(wav_source(48000, 2, seconds), path, encoder));
        FMOD_SOUND* sound = engine.open(path);
        QVERIFY(sound);

        // Compressed containers may count the encoder's padding.
        const double slack = name.endsWith(".wav") || name.endsWith(".flac") ? 0.0 : 0.06;
        unsigned ms = 0, frames = 0;
        QCOMPARE(FMOD_Sound_GetLength(sound, &ms, FMOD_TIMEUNIT_MS), FMOD_OK);
        QCOMPARE(FMOD_Sound_GetLength(sound, &frames, FMOD_TIMEUNIT_PCM), FMOD_OK);
        // The 0.5 allows for ms and frames being rounded to whole numbers.
        QVERIFY2(std::fabs(ms - seconds * 1000) <= slack * 1000 + 0.5, qPrintable(QString::number(ms)));
        QVERIFY2(std::fabs(frames - seconds * engine.rate) <= slack * engine.rate + 0.5,
                 qPrintable(QString::number(frames)));

        char value[64];
        const FMOD_RESULT expected = tagged ? FMOD_OK : FMOD_ERR_TAGNOTFOUND;
        QCOMPARE(FMOD_Sound_GetTag(sound, "title", value, sizeof value), expected);
        // For untagged files the comparison with an empty QString requires GetTag to leave an
        // empty string in value even when it fails.
        QCOMPARE(QString::fromUtf8(value), tagged ? QString("Née à Zürich") : QString());
        // The name is asked for in capitals here and in lowercase for title, so both must be
        // found: the lookup may not depend on case.
        QCOMPARE(FMOD_Sound_GetTag(sound, "ARTIST", value, sizeof value), expected);
        QCOMPARE(QString::fromUtf8(value), tagged ? QString("Ærø") : QString());
        if (tagged) {
            // Three bytes hold "N" and half of "é": the half is not copied.
            QCOMPARE(FMOD_Sound_GetTag(sound, "title", value, 3), FMOD_OK);
            QCOMPARE(QByteArray(value), QByteArray("N"));
        }
        QCOMPARE(FMOD_Sound_GetTag(sound, "no such tag", value, sizeof value), FMOD_ERR_TAGNOTFOUND);
        // A zero-byte buffer cannot even hold the terminator, so the call is rejected.
        QCOMPARE(FMOD_Sound_GetTag(sound, "title", value, 0), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Sound_GetTag(sound, nullptr, value, sizeof value), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Sound_GetLength(sound, nullptr, FMOD_TIMEUNIT_MS), FMOD_ERR_INVALID_PARAM);
        // FMOD_TIMEUNIT(0) names no unit at all, and GetLength rejects it.
        QCOMPARE(FMOD_Sound_GetLength(sound, &ms, FMOD_TIMEUNIT(0)), FMOD_ERR_INVALID_PARAM);
    }

    void replay_restarts_and_release_frees()
    {
        const QString path = wav_source(48000, 2, 1.0);
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(path);
        QVERIFY(sound);
        int count = -1;
        QCOMPARE(FMOD_System_GetStreamCount(engine.system, &count), FMOD_OK);
        // Opening one sound counts as exactly one stream; after the release below the count is
        // back to 0.
        QCOMPARE(count, 1);

        FMOD_CHANNEL* first = nullptr;
        FMOD_CHANNEL* second = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &first), FMOD_OK);
        QCOMPARE(engine.mix(engine.rate * 3 / 10), FMOD_OK);
        unsigned before = 0;
        QCOMPARE(FMOD_Channel_GetPosition(first, &before, FMOD_TIMEUNIT_MS), FMOD_OK);
        // On the manual clock 0.3 s of frames moves the position exactly 300 ms, so the comparison
        // can be exact.
        QCOMPARE(before, 300u);

        // Playing the stream again starts it over on a new channel; the old
        // handle goes stale.
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &second), FMOD_OK);
        QVERIFY(second && second != first);
        FMOD_BOOL playing = 0;
        QCOMPARE(FMOD_Channel_IsPlaying(first, &playing), FMOD_ERR_INVALID_HANDLE);
        // The position starts at 7 so that reading 0 proves the call wrote it.
        unsigned after = 7;
        QCOMPARE(FMOD_Channel_GetPosition(second, &after, FMOD_TIMEUNIT_MS), FMOD_OK);
        QCOMPARE(after, 0u);
        QCOMPARE(engine.mix(engine.rate / 10), FMOD_OK);
        QCOMPARE(FMOD_Channel_GetPosition(second, &after, FMOD_TIMEUNIT_MS), FMOD_OK);
        // The new channel starts at 0, so rate / 10 mixed frames put it at exactly 100 ms.
        QCOMPARE(after, 100u);

        // Releasing a playing stream stops its channel.
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
        QCOMPARE(FMOD_Channel_IsPlaying(second, &playing), FMOD_ERR_INVALID_HANDLE);
        QCOMPARE(FMOD_System_GetStreamCount(engine.system, &count), FMOD_OK);
        QCOMPARE(count, 0);
        // Releasing the same handle a second time reports an invalid handle.
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_ERR_INVALID_HANDLE);
    }

    // Paused, the position holds on the frame where the fade out ended;
    // resumed, the rest plays and no more.
    void paused_keeps_position()
    {
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(wav_source(48000, 2, 1.0));
        QVERIFY(sound);
        const long length = engine.rate; // one second
        FMOD_CHANNEL* channel = nullptr;
        // The paused flag 1 starts the channel paused, which GetPaused confirms.
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        FMOD_BOOL paused = 0;
        QCOMPARE(FMOD_Channel_GetPaused(channel, &paused), FMOD_OK);
        QCOMPARE(paused, 1);
        QCOMPARE(engine.mix(engine.rate / 5), FMOD_OK);
        // Starting at 1 proves GetPosition wrote the 0: mixing while paused from the start moves
        // nothing.
        unsigned position = 1;
        QCOMPARE(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QCOMPARE(position, 0u);

        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        const long played = engine.rate * 3 / 10;
        QCOMPARE(engine.mix(played), FMOD_OK);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 1), FMOD_OK);
        // The pause takes effect through a fade, so the position goes on moving during this mix
        // before it stops.
        QCOMPARE(engine.mix(engine.rate / 10), FMOD_OK);
        unsigned held = 0;
        QCOMPARE(FMOD_Channel_GetPosition(channel, &held, FMOD_TIMEUNIT_PCM), FMOD_OK);
        // The fade out takes 128 frames (less one: the last is silent).
        QCOMPARE(long(held), played + 127);
        // Another third of a second changes nothing: the paused channel holds its frame and still
        // counts as playing.
        QCOMPARE(engine.mix(engine.rate / 3), FMOD_OK);
        QCOMPARE(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_PCM), FMOD_OK);
        QCOMPARE(position, held);
        FMOD_BOOL playing = 0;
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
        QCOMPARE(playing, 1);

        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), FMOD_OK);
        // With one-frame pieces the count is exact: it is just the frames from the held position
        // to the end of the one-second sound.
        const long rest = engine.mix_until_silent(channel, engine.rate, nullptr, 1);
        QCOMPARE(rest, length - long(held));
    }

    void read_data_decodes_without_playing()
    {
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        const QString path = dir.filePath("read.wav");
        // The source is at the output rate and in float, so decoding needs no resampling and must
        // give back the same samples exactly.
        const std::vector<float> source = testaudio::sine(1000.0, 0.5, engine.rate, 0.5, 2);
        QVERIFY(testaudio::write_wav_float(path, source, engine.rate, 2));
        FMOD_SOUND* sound = engine.open(path);
        QVERIFY(sound);
        std::vector<float> decoded;
        std::vector<float> buffer(1000);
        unsigned got = 0;
        FMOD_RESULT r = FMOD_OK;
        // Each read asks for 4000 bytes and appends got / 4 floats; the loop ends at the first
        // result that is not FMOD_OK.
        while ((r = FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got)) == FMOD_OK)
            decoded.insert(decoded.end(), buffer.begin(), buffer.begin() + got / 4);
        QCOMPARE(r, FMOD_ERR_FILE_EOF);
        // The end of the file reports FMOD_ERR_FILE_EOF with nothing read, not a short successful
        // read.
        QCOMPARE(got, 0u);
        QVERIFY(decoded == source);

        // A playing stream belongs to its channel.
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        // The channel starts paused, but it still owns the stream, so ReadData is refused with
        // FMOD_ERR_CHANNEL_BUSY.
        QCOMPARE(FMOD_Sound_ReadData(sound, buffer.data(), 4000, &got), FMOD_ERR_CHANNEL_BUSY);
        QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
        // A null sound is rejected before anything is read.
        QCOMPARE(FMOD_Sound_ReadData(nullptr, buffer.data(), 4000, &got), FMOD_ERR_INVALID_HANDLE);
    }

    void file_cut_short_while_playing_ends_early()
    {
        // Long enough that the decoder cannot have read it all ahead.
        const QString path = dir.filePath("cut.wav");
        // Four seconds of 16-bit stereo at 48 kHz.
        QVERIFY(testaudio::write_wav_int16(path, testaudio::sine(440.0, 0.5, 48000, 4.0, 2), 48000, 2));
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(path);
        QVERIFY(sound);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        // This mixes 0.2 s first so that the decoder has started and read ahead before the file
        // shrinks.
        QCOMPARE(engine.mix(engine.rate / 5), FMOD_OK);
        QVERIFY(QFile::resize(path, 48000 * 4)); // half a second of audio
        // What was decoded ahead still plays (the ring holds under a second).
        const long rest = engine.mix_until_silent(channel, 4 * engine.rate);
        // Playback must go on past the cut but end well before the four seconds the file first
        // held.
        QVERIFY2(rest > 0 && rest < 2 * engine.rate, qPrintable(QString::number(rest)));
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
    }
};

// A GUI-less main is enough, since the tests need only a Qt core application.
QTEST_GUILESS_MAIN(TestEngineFormats)
#include "test_engine_formats.moc"
