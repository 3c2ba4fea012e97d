// Handles are checked, never trusted, and files that cannot play are refused
// at once with a result that says why.
#include "support/asuser.h"
#include "support/audiofiles.h"
#include "support/engine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <algorithm>
#include <cmath>
#include <limits>

using testengine::Engine;

namespace {

// Turns any integer into a pointer of type T with no object behind it. Used to build handles the
// engine never issued, and to preset out-parameters to a non-null value (1) so a test can see that
// a refused call set them back to null.
template <typename T>
T* forged(quintptr value)
{
    return reinterpret_cast<T*>(value);
}

// The inverse of forged: gives a handle's address as an integer, so a test can add 1 to it or pass
// it off as a handle of another type.
template <typename T>
quintptr bits(T* handle)
{
    return reinterpret_cast<quintptr>(handle);
}

// The process's peak resident memory so far, in megabytes.
qint64 peak_megabytes()
{
    // Reads Linux's per-process status file. Its VmHWM line is the high-water mark of resident
    // memory, in kB. If the file cannot be opened, 0 is returned, so two readings then show no
    // growth.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() / 1024;
    return 0;
}

// Overwrites four bytes of a file with a little-endian value.
bool patch32(const QString& path, qint64 offset, quint32 value)
{
    // Opened ReadWrite rather than WriteOnly, because QFile truncates a file opened WriteOnly and
    // the rest of the file must stay as it is.
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite) || !f.seek(offset))
        return false;
    // Least significant byte first: 0xfffffff8 is written as f8 ff ff ff.
    const char bytes[4] = {char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
    return f.write(bytes, 4) == 4;
}

}

// Each private slot is one Qt Test case, and a slot ending in _data supplies that case's rows. All
// cases share one temporary directory, which lives as long as this object, and one reference WAV
// made in initTestCase.
class TestEngineMisuse : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path of the tone written once at 48 kHz in 2 channels. bad_handles, bad_arguments and
    // bad_spectrum_arguments play it, and other tests copy or encode it.
    QString song;

private slots:
    void initTestCase()
    {
        song = dir.filePath("song.wav");
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(440.0, 0.5, 48000, 1.0, 2), 48000, 2));
    }

    void bad_handles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("null") << "null";
        QTest::newRow("small integer") << "small";
        QTest::newRow("all bits set") << "ones";
        QTest::newRow("a live handle of another kind") << "crossed";
        QTest::newRow("a live handle plus one") << "neighbour";
        QTest::newRow("stopped, released") << "stale";
    }

    // Every call refuses the handle, and the live channel beside it goes on
    // unchanged.
    void bad_handles()
    {
        QFETCH(QString, kind);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* live_sound = engine.open(song);
        FMOD_CHANNEL* live = nullptr;
        // The fourth argument 1 starts the channel paused. That is why the checks at the end
        // expect GetPaused to read 1 and the position to still be 0.
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, live_sound, 1, &live), FMOD_OK);

        // All three start null, which is the "null" row as it stands.
        FMOD_SYSTEM* system = nullptr;
        FMOD_SOUND* sound = nullptr;
        FMOD_CHANNEL* channel = nullptr;
        if (kind == "small") {
            system = forged<FMOD_SYSTEM>(0x1234);
            sound = forged<FMOD_SOUND>(8);
            channel = forged<FMOD_CHANNEL>(0x10);
        } else if (kind == "ones") {
            system = forged<FMOD_SYSTEM>(~quintptr(0));
            sound = forged<FMOD_SOUND>(~quintptr(0));
            channel = forged<FMOD_CHANNEL>(~quintptr(0));
        } else if (kind == "crossed") {
            // Each slot gets a live handle of the wrong type: the channel passed as a system, the
            // system as a sound, and the sound as a channel.
            system = forged<FMOD_SYSTEM>(bits(live));
            sound = forged<FMOD_SOUND>(bits(engine.system));
            channel = forged<FMOD_CHANNEL>(bits(live_sound));
        } else if (kind == "neighbour") {
            // Adding 1 points inside a live object rather than at its start, so only an exact
            // match may be accepted.
            system = forged<FMOD_SYSTEM>(bits(engine.system) + 1);
            sound = forged<FMOD_SOUND>(bits(live_sound) + 1);
            channel = forged<FMOD_CHANNEL>(bits(live) + 1);
        } else if (kind == "stale") {
            // SDL's dummy driver opens one device at a time: the stale system
            // is one that was never initialised.
            sound = engine.open(song);
            // The channel is started unpaused here, then stopped, and its sound released. That
            // leaves handles that were once valid: the sound and channel now refer to nothing.
            QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
            QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
            QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
            QCOMPARE(FMOD_System_Create(&system), FMOD_OK);
            QCOMPARE(FMOD_System_Release(system), FMOD_OK);
        }

        const FMOD_RESULT invalid = FMOD_ERR_INVALID_HANDLE;
        // The out-parameters start at sentinels (7, "unset"), so the checks below can tell that a
        // refused call wrote nothing.
        int value = 7;
        double busy = 0, produced = 0;
        QCOMPARE(FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr), invalid);
        QCOMPARE(FMOD_System_GetStreamCount(system, &value), invalid);
        QCOMPARE(FMOD_System_GetOutputFormat(system, &value, &value, &value), invalid);
        QCOMPARE(FMOD_System_GetCallbackLoad(system, &busy, &produced), invalid);
        QCOMPARE(FMOD_System_SetClockSource(system, FMOD_CLOCK_MANUAL), invalid);
        // 64 floats leave room for the 32 frames asked of Mix in two channels.
        float mixed[64];
        QCOMPARE(FMOD_System_Mix(system, mixed, 32), invalid);
        // Preset to non-null: unlike the getters below, a refused CreateStream must clear its
        // out-pointer to null.
        FMOD_SOUND* made = forged<FMOD_SOUND>(1);
        QCOMPARE(FMOD_System_CreateStream(system, song.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &made), invalid);
        QCOMPARE(made, nullptr);
        FMOD_CHANNEL* started = forged<FMOD_CHANNEL>(1);
        QCOMPARE(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, live_sound, 0, &started), invalid);
        QCOMPARE(started, nullptr);
        started = forged<FMOD_CHANNEL>(1);
        // Here the system is valid and only the sound is bad, so this refusal can come only from
        // the sound check.
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &started), invalid);
        QCOMPARE(started, nullptr);
        float data[16];
        unsigned read = 7;
        QCOMPARE(FMOD_Sound_ReadData(sound, data, sizeof data, &read), invalid);
        // ReadData is expected to reset read from 7 to 0 rather than leave it untouched.
        QCOMPARE(read, 0u);
        unsigned length = 7;
        char tag[8] = "unset";
        QCOMPARE(FMOD_Sound_GetLength(sound, &length, FMOD_TIMEUNIT_MS), invalid);
        QCOMPARE(FMOD_Sound_GetTag(sound, "title", tag, sizeof tag), invalid);
        // GetLength and GetTag are expected to leave their outputs exactly as they were.
        QCOMPARE(length, 7u);
        QCOMPARE(QByteArray(tag), QByteArray("unset"));
        // Releasing the bad sound is refused too. In the stale row this is a second release of the
        // sound already released above.
        QCOMPARE(FMOD_Sound_Release(sound), invalid);

        FMOD_BOOL flag = 7;
        float spectrum[64];
        unsigned position = 7;
        QCOMPARE(FMOD_Channel_IsPlaying(channel, &flag), invalid);
        QCOMPARE(FMOD_Channel_GetPaused(channel, &flag), invalid);
        QCOMPARE(FMOD_Channel_SetPaused(channel, 0), invalid);
        QCOMPARE(FMOD_Channel_Stop(channel), invalid);
        QCOMPARE(FMOD_Channel_GetPosition(channel, &position, FMOD_TIMEUNIT_MS), invalid);
        float volume = 7.0f;
        QCOMPARE(FMOD_Channel_SetVolume(channel, 0.5f), invalid);
        QCOMPARE(FMOD_Channel_GetVolume(channel, &volume), invalid);
        QCOMPARE(volume, 7.0f);
        QCOMPARE(FMOD_Channel_SetPosition(channel, 500, FMOD_TIMEUNIT_MS), invalid);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, spectrum, 64, 0, FMOD_DSP_FFT_WINDOW_RECT), invalid);
        // The channel getters wrote nothing either: flag and position still hold 7.
        QCOMPARE(flag, 7);
        QCOMPARE(position, 7u);
        if (kind != "stale")
            QCOMPARE(FMOD_System_Release(system), invalid);

        // Nothing changed on the live side.
        QCOMPARE(FMOD_System_GetStreamCount(engine.system, &value), FMOD_OK);
        // The stale row's extra sound was released before the checks, so one stream means the live
        // sound alone. None of the refused CreateStream calls opened another.
        QCOMPARE(value, 1);
        QCOMPARE(FMOD_Channel_IsPlaying(live, &flag), FMOD_OK);
        // The live channel is still playing, still paused, at its default volume of 1.0, and at
        // position 0 because it never ran.
        QCOMPARE(flag, 1);
        QCOMPARE(FMOD_Channel_GetPaused(live, &flag), FMOD_OK);
        QCOMPARE(flag, 1);
        QCOMPARE(FMOD_Channel_GetVolume(live, &volume), FMOD_OK);
        QCOMPARE(volume, 1.0f);
        QCOMPARE(FMOD_Channel_GetPosition(live, &position, FMOD_TIMEUNIT_MS), FMOD_OK);
        QCOMPARE(position, 0u);
    }

    // Checks argument validation on a valid, initialised system, in contrast to bad_handles.
    void bad_arguments()
    {
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        QCOMPARE(FMOD_System_Create(nullptr), FMOD_ERR_INVALID_PARAM);
        // Engine has already initialised this system, so a second Init is refused.
        QCOMPARE(FMOD_System_Init(engine.system, 32, FMOD_INIT_NORMAL, nullptr), FMOD_ERR_INITIALIZED);

        FMOD_SOUND* sound = forged<FMOD_SOUND>(1);
        const QByteArray path = song.toUtf8();
        // A forged pointer as extended info. The call must refuse any extended-info argument
        // before reading through it.
        FMOD_CREATESOUNDEXINFO* info = forged<FMOD_CREATESOUNDEXINFO>(0x1000);
        QCOMPARE(FMOD_System_CreateStream(engine.system, path.constData(), FMOD_SOFTWARE, info, &sound),
                 FMOD_ERR_UNSUPPORTED);
        QCOMPARE(sound, nullptr);
        // An extra mode bit beside FMOD_SOFTWARE is refused, and sound stays null from the call
        // before.
        QCOMPARE(FMOD_System_CreateStream(engine.system, path.constData(), FMOD_SOFTWARE | 0x2u, nullptr, &sound),
                 FMOD_ERR_UNSUPPORTED);
        QCOMPARE(FMOD_System_CreateStream(engine.system, nullptr, FMOD_SOFTWARE, nullptr, &sound),
                 FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_System_CreateStream(engine.system, path.constData(), FMOD_SOFTWARE, nullptr, nullptr),
                 FMOD_ERR_INVALID_PARAM);
        int count = -1;
        // None of the four refused attempts left a stream open.
        QCOMPARE(FMOD_System_GetStreamCount(engine.system, &count), FMOD_OK);
        QCOMPARE(count, 0);

        sound = engine.open(song);
        QVERIFY(sound);
        FMOD_CHANNEL* channel = forged<FMOD_CHANNEL>(1);
        // Neither 32 nor -2 is an accepted channel index or FMOD_CHANNEL_FREE. The forged
        // out-pointer is cleared to null.
        QCOMPARE(FMOD_System_PlaySound(engine.system, 32, sound, 0, &channel), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(channel, nullptr);
        QCOMPARE(FMOD_System_PlaySound(engine.system, -2, sound, 0, &channel), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        // Volume must be finite and within 0 to 1. Values just outside either end, NaN and
        // infinity are all refused.
        for (float v : {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
            QCOMPARE(FMOD_Channel_SetVolume(channel, v), FMOD_ERR_INVALID_PARAM);
        float volume = 0.0f;
        QCOMPARE(FMOD_Channel_GetVolume(channel, nullptr), FMOD_ERR_INVALID_PARAM);
        QCOMPARE(FMOD_Channel_SetVolume(channel, 0.25f), FMOD_OK);
        QCOMPARE(FMOD_Channel_GetVolume(channel, &volume), FMOD_OK);
        // The refused settings left nothing behind: 0.25 reads back exactly.
        QCOMPARE(volume, 0.25f);

        // Uninitialised systems refuse to open files.
        FMOD_SYSTEM* bare = nullptr;
        // A system that is created but never initialised. It can be released once; a second
        // release finds a handle that is no longer valid.
        QCOMPARE(FMOD_System_Create(&bare), FMOD_OK);
        FMOD_SOUND* none = nullptr;
        QCOMPARE(FMOD_System_CreateStream(bare, path.constData(), FMOD_SOFTWARE, nullptr, &none),
                 FMOD_ERR_UNINITIALIZED);
        QCOMPARE(FMOD_System_Release(bare), FMOD_OK);
        QCOMPARE(FMOD_System_Release(bare), FMOD_ERR_INVALID_HANDLE);
    }

    // Each row breaks one argument of GetSpectrum. Sizes of 0, 32, 100, 16384 and a negative size
    // are all refused. Offset 2 names a third channel the stereo song lacks, and window 6 lies
    // past the accepted window types.
    void bad_spectrum_arguments_data()
    {
        QTest::addColumn<int>("numvalues");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("window");
        QTest::addColumn<bool>("null_array");
        QTest::newRow("numvalues 0") << 0 << 0 << 0 << false;
        QTest::newRow("numvalues 32") << 32 << 0 << 0 << false;
        QTest::newRow("numvalues 100") << 100 << 0 << 0 << false;
        QTest::newRow("numvalues 16384") << 16384 << 0 << 0 << false;
        QTest::newRow("numvalues negative") << -4096 << 0 << 0 << false;
        QTest::newRow("offset past the stream's channels") << 64 << 2 << 0 << false;
        QTest::newRow("offset negative") << 64 << -1 << 0 << false;
        QTest::newRow("window negative") << 64 << 0 << -1 << false;
        QTest::newRow("window 6") << 64 << 0 << 6 << false;
        QTest::newRow("null array") << 64 << 0 << 0 << true;
    }

    void bad_spectrum_arguments()
    {
        QFETCH(int, numvalues);
        QFETCH(int, offset);
        QFETCH(int, window);
        QFETCH(bool, null_array);
        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_SOUND* sound = engine.open(song);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 1, &channel), FMOD_OK);
        // 16384 sentinel floats cover the largest numvalues of any row. The check below proves a
        // refused call wrote none of them.
        std::vector<float> values(16384, -1.0f);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, null_array ? nullptr : values.data(), numvalues, offset,
                                          FMOD_DSP_FFT_WINDOW(window)),
                 FMOD_ERR_INVALID_PARAM);
        QVERIFY(std::all_of(values.begin(), values.end(), [](float v) { return v == -1.0f; }));
    }

    // Each file name maps to the result CreateStream must return. The same text gives
    // NO_AUDIO_STREAM when named .txt but FORMAT when named .mp3, so the extension changes which
    // error is reported.
    void bad_files_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("missing") << "missing.mp3" << int(FMOD_ERR_FILE_NOTFOUND);
        QTest::newRow("missing directory on the way") << "nowhere/song.mp3" << int(FMOD_ERR_FILE_NOTFOUND);
        QTest::newRow("empty") << "empty.mp3" << int(FMOD_ERR_FILE_EMPTY);
        QTest::newRow("directory") << "folder.mp3" << int(FMOD_ERR_FILE_NOT_REGULAR);
        QTest::newRow("random bytes named .mp3") << "random.mp3" << int(FMOD_ERR_FORMAT);
        QTest::newRow("text file") << "notes.txt" << int(FMOD_ERR_NO_AUDIO_STREAM);
        QTest::newRow("text named .mp3") << "notes.mp3" << int(FMOD_ERR_FORMAT);
        QTest::newRow("mp3 cut inside its header") << "cut.mp3" << int(FMOD_ERR_FORMAT);
        QTest::newRow("wav cut inside its header") << "cut.wav" << int(FMOD_ERR_FORMAT);
        QTest::newRow("no read permission") << "locked.mp3" << int(FMOD_ERR_FILE_ACCESS);
    }

    void bad_files()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        if (name == "locked.mp3")
            RUN_ROW_AS_NOBODY_IF_PRIVILEGED();
        const QString path = dir.filePath(name);
        const QByteArray text = "These are the notes for the song, not the song.\n";
        if (name == "empty.mp3") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (name == "folder.mp3") {
            QVERIFY(QDir(dir.path()).mkpath(name));
        } else if (name == "random.mp3") {
            // 64 KiB of random bytes. The fixed seed 7 makes the content the same on every run.
            QByteArray noise(64 * 1024, 0);
            QRandomGenerator rng(7);
            for (char& c : noise)
                c = char(rng.bounded(256));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(noise) == noise.size());
        } else if (name.startsWith("notes")) {
            QFile f(path);
            // The line is 48 bytes long, so 20 copies give a 960-byte file.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(text.repeated(20)) > 0);
        } else if (name.startsWith("cut") || name == "locked.mp3") {
            // section('.', -1) is the last extension, so the full copy keeps the format. For
            // example, "cut.wav" gives "cut.wav.whole.wav" and "locked.mp3" gives
            // "locked.mp3.whole.mp3".
            const QString whole = dir.filePath(name + ".whole." + name.section('.', -1));
            QVERIFY(testaudio::encode(song, whole));
            QVERIFY(QFile::copy(whole, path));
            if (name.startsWith("cut"))
                QVERIFY(QFile::resize(path, 20));
            else
                QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }
        if (name == "locked.mp3")
            QVERIFY(::access(path.toLocal8Bit().constData(), R_OK) != 0);

        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        // Preset non-null, so a failing CreateStream must visibly clear it.
        FMOD_SOUND* sound = forged<FMOD_SOUND>(1);
        const FMOD_RESULT r =
            FMOD_System_CreateStream(engine.system, path.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &sound);
        QCOMPARE(int(r), expected);
        QCOMPARE(sound, nullptr);
        // Every refusal must come with a message longer than 10 characters, not an empty string.
        QVERIFY(QString(FMOD_ErrorString(r)).size() > 10);
        int count = -1;
        QCOMPARE(FMOD_System_GetStreamCount(engine.system, &count), FMOD_OK);
        // A failed open leaves no stream counted.
        QCOMPARE(count, 0);
    }

    // Headers that claim what no real audio has. Each is answered within 2 s:
    // refused with the format error, or played with sound coming out (folded
    // to the device's channels), never an OK followed by silence.
    void hostile_headers_data()
    {
        // Each row is a rate, a channel count, and the result expected from open. The rate rows
        // bracket the limit: 768001 Hz is refused, and 768000 Hz is accepted.
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("expected");
        // 60-byte files: at these rates the resampler's set-up built a filter
        // bank of 1 to 2 GB, and Stop waited 20 s for it.
        QTest::newRow("270 MHz") << 270000000 << 2 << int(FMOD_ERR_FORMAT);
        QTest::newRow("2.05 GHz") << 2050000000 << 2 << int(FMOD_ERR_FORMAT);
        QTest::newRow("just above 768 kHz") << 768001 << 2 << int(FMOD_ERR_FORMAT);
        QTest::newRow("768 kHz") << 768000 << 2 << int(FMOD_OK);
        QTest::newRow("1 Hz") << 1 << 2 << int(FMOD_OK);
        // Unlabelled channels past 8 (but 16) came out as silence.
        QTest::newRow("9 channels") << 48000 << 9 << int(FMOD_OK);
        QTest::newRow("17 channels") << 48000 << 17 << int(FMOD_OK);
        QTest::newRow("32 channels") << 44100 << 32 << int(FMOD_OK);
        QTest::newRow("255 channels") << 48000 << 255 << int(FMOD_OK);
    }

    void hostile_headers()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, expected);
        const QString path = dir.filePath(QString("claims_%1_%2.wav").arg(rate).arg(channels));
        // 50 ms of a 0.5 sine on every channel (16 frames at the absurd rates,
        // as small as the files that were found).
        const int frames = rate > 1000000 ? 16 : rate == 1 ? 64 : rate / 20;
        // A 1 kHz tone, capped at 0.125 cycles per frame (8 frames per cycle) so low rates still
        // get a waveform. At 48000 Hz this is about 0.0208; at 1 Hz the 1000 is capped to 0.125.
        const double cycles_per_frame = std::min(1000.0 / rate, 0.125);
        std::vector<float> samples(size_t(frames) * size_t(channels));
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                samples[size_t(i) * size_t(channels) + size_t(c)] =
                    float(0.5 * std::sin(0.3 + 2 * M_PI * cycles_per_frame * i));
        QVERIFY(testaudio::write_wav_int16(path, samples, rate, channels));

        Engine engine;
        QCOMPARE(engine.init, FMOD_OK);
        QElapsedTimer clock;
        clock.start();
        FMOD_RESULT r = FMOD_OK;
        FMOD_SOUND* sound = engine.open(path, &r);
        QCOMPARE(int(r), expected);
        if (expected != FMOD_OK) {
            QCOMPARE(sound, nullptr);
            // A refusal must arrive within 2 s, with no sound made.
            QVERIFY(clock.elapsed() < 2000);
            return;
        }
        // What comes out is the stream's own channels (at most 8).
        std::vector<float> decoded(size_t(engine.rate) / 2);
        unsigned got = 0;
        QCOMPARE(FMOD_Sound_ReadData(sound, decoded.data(), unsigned(decoded.size() * 4), &got), FMOD_OK);
        QVERIFY(clock.elapsed() < 2000);
        QVERIFY(got > 0);
        // got counts bytes, so got / 4 floats were filled. The source peaks at 0.5, so the peak
        // must show real sound (above 0.1) that stays within full scale.
        const float peak = std::abs(*std::max_element(decoded.begin(), decoded.begin() + got / 4,
                                                      [](float a, float b) { return std::abs(a) < std::abs(b); }));
        QVERIFY2(peak > 0.1f && peak <= 1.0f, qPrintable(QString::number(peak)));
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
    }

    // Stop, Release and System_Release never wait for a decoder, whatever it
    // is doing: starting on the largest rate and channel count there is, or
    // facing a path that became a FIFO (which blocked the decoder's open()
    // forever) or a directory after the stream was made.
    void stop_never_waits_data()
    {
        // Three decoder states crossed with three calls make nine rows.
        QTest::addColumn<QString>("decoder");
        QTest::addColumn<QString>("call");
        for (const char* decoder : {"starting at 768 kHz", "path now a FIFO", "path now a directory"})
            for (const char* call : {"Channel_Stop", "Sound_Release", "System_Release"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(decoder, call))) << QString(decoder) << QString(call);
    }

    void stop_never_waits()
    {
        QFETCH(QString, decoder);
        QFETCH(QString, call);
        const QString path = dir.filePath("swapped.wav");
        // Clears whatever an earlier row left at this path: a file, a FIFO or a directory.
        QFile::remove(path);
        QDir(dir.path()).rmdir("swapped.wav");
        if (decoder.startsWith("starting"))
            QVERIFY(testaudio::write_wav_int16(path, testaudio::sine(1000.0, 0.5, 768000, 0.5, 8), 768000, 8));
        else
            QVERIFY(QFile::copy(song, path));

        // Held in a unique_ptr so the System_Release row can time the engine's destruction through
        // reset.
        auto engine = std::make_unique<Engine>();
        QCOMPARE(engine->init, FMOD_OK);
        FMOD_SOUND* sound = engine->open(path);
        QVERIFY(sound);
        const QByteArray local = path.toLocal8Bit();
        // The path is swapped after open, so the engine checked a regular file and its decoder
        // later meets the substitute.
        if (decoder.endsWith("FIFO")) {
            QVERIFY(QFile::remove(path));
            QCOMPARE(::mkfifo(local.constData(), 0600), 0);
        } else if (decoder.endsWith("directory")) {
            QVERIFY(QFile::remove(path));
            QVERIFY(QDir(dir.path()).mkdir("swapped.wav"));
        }
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine->system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        if (!decoder.startsWith("starting")) {
            // The file checked is the file played: what took its place ends
            // the channel at once, and nobody opened the FIFO to read it (a
            // writer that does not block finds no reader).
            QVERIFY(testengine::wait_until_silent(channel, 0.5) >= 0);
            if (decoder.endsWith("FIFO")) {
                // Opening a FIFO write-only and non-blocking fails with ENXIO when no process has
                // it open for reading. This proves the engine never opened it.
                const int writer = ::open(local.constData(), O_WRONLY | O_NONBLOCK);
                QCOMPARE(writer, -1);
                QCOMPARE(errno, ENXIO);
            }
        }

        QElapsedTimer clock;
        clock.start();
        if (call == "Channel_Stop")
            QCOMPARE(FMOD_Channel_Stop(channel), FMOD_OK);
        else if (call == "Sound_Release")
            QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
        else
            engine.reset();
        const qint64 took = clock.elapsed();
        // 50 ms is far shorter than any wait on a decoder that is stuck or busy.
        QVERIFY2(took < 50, qPrintable(QString("%1 took %2 ms").arg(call).arg(took)));
        // After reset, the channel belonged to a destroyed system and is not queried. Otherwise,
        // Stop or releasing its sound must have invalidated it.
        if (engine) {
            FMOD_BOOL playing = 0;
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_ERR_INVALID_HANDLE);
        }
    }

    // Files that open but lie about themselves or stop short. Each plays as
    // far as it goes and ends by itself (end > 0: within that many seconds of
    // mixing),
    // or plays on; either way releasing it is prompt and memory stays bounded.
    void odd_files_play_safely_data()
    {
        // end is a positive number of seconds within which the file must finish by itself. A
        // negative end means the file must still be playing.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("end");
        QTest::newRow("wav whose header claims 4 GB of data") << "huge.wav" << 1.6;
        QTest::newRow("wav of 10 samples") << "ten.wav" << 0.5;
        QTest::newRow("mp3 cut mid-frame") << "cut.mp3" << 1.2;
        // Silence and a bounded level in their place, not NaN in the spectrum.
        QTest::newRow("float wav with NaN, infinite and huge samples") << "wild.wav" << 1.6;
        // One input sample becomes 48000 output frames: converting a whole
        // packet at once took gigabytes, and Release waited for it.
        QTest::newRow("wav claiming 1 Hz") << "slow.wav" << -1.0;
        QTest::newRow("flac at 1 Hz in long frames") << "slow.flac" << -1.0;
    }

    void odd_files_play_safely()
    {
        QFETCH(QString, name);
        QFETCH(double, end);
        const QString path = dir.filePath(name);
        const QString slow = dir.filePath("slow.wav");
        if (name == "huge.wav") {
            QVERIFY(testaudio::write_wav_int16(path, testaudio::sine(440.0, 0.5, 48000, 1.0, 2), 48000, 2));
            // In the canonical 44-byte header, offset 4 holds the RIFF size and offset 40 the data
            // size. Both are set close to 4 GB.
            QVERIFY(patch32(path, 4, 0xfffffff8u) && patch32(path, 40, 0xfffffff0u));
        } else if (name == "ten.wav") {
            // 10.5/48000 seconds at 48 kHz, which the row names as 10 samples.
            QVERIFY(testaudio::write_wav_int16(path, testaudio::sine(440.0, 0.5, 48000, 10.5 / 48000, 2), 48000, 2));
        } else if (name == "wild.wav") {
            std::vector<float> samples = testaudio::sine(440.0, 0.5, 48000, 1.0, 2);
            // Every 7th sample is replaced, cycling on i % 3: i = 0 gets NaN, 7 gets −∞, 14 gets
            // 3e38, and 21 gets NaN again.
            for (size_t i = 0; i < samples.size(); i += 7)
                samples[i] = i % 3 == 0   ? std::numeric_limits<float>::quiet_NaN()
                             : i % 3 == 1 ? -std::numeric_limits<float>::infinity()
                                          : 3e38f;
            QVERIFY(testaudio::write_wav_float(path, samples, 48000, 2));
        } else if (name == "cut.mp3") {
            QVERIFY(testaudio::encode(song, path));
            // Half the file plus 77 bytes, so the cut falls inside a frame.
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2 + 77));
        } else {
            // At 1 Hz, 100000 frames last far past the mixing done here, so these rows play on.
            QVERIFY(testaudio::write_wav_int16(slow, testaudio::sine(0.01, 0.5, 1, 100000.0, 2), 1, 2));
            if (name == "slow.flac")
                QVERIFY(testaudio::encode(slow, path, {"-c:a", "flac", "-frame_size", "16384"}));
        }

        const qint64 peak_before = peak_megabytes();
        // With a manual clock, audio advances only when mix is called, so the test sets the amount
        // of time played.
        Engine engine(FMOD_CLOCK_MANUAL);
        QCOMPARE(engine.init, FMOD_OK);
        FMOD_RESULT r = FMOD_OK;
        FMOD_SOUND* sound = engine.open(path, &r);
        QCOMPARE(r, FMOD_OK);
        FMOD_CHANNEL* channel = nullptr;
        QCOMPARE(FMOD_System_PlaySound(engine.system, FMOD_CHANNEL_FREE, sound, 0, &channel), FMOD_OK);
        // An eighth of a second is mixed first, so the spectrum has audio to analyse.
        QCOMPARE(engine.mix(engine.rate / 8), FMOD_OK);
        std::vector<float> spectrum(4096, -1.0f);
        QCOMPARE(FMOD_Channel_GetSpectrum(channel, spectrum.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                 FMOD_OK);
        // Every bin must be non-negative and finite; a NaN fails both checks.
        QVERIFY(std::all_of(spectrum.begin(), spectrum.end(), [](float v) { return v >= 0.0f && std::isfinite(v); }));

        FMOD_BOOL playing = 0;
        if (end > 0) {
            // Mixes at most end seconds of frames. A negative return means the channel was still
            // sounding.
            const long mixed = engine.mix_until_silent(channel, long(end * engine.rate));
            QVERIFY2(mixed >= 0, "still playing past the end of what the file holds");
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QCOMPARE(playing, 0);
        } else {
            // A third of a second more; the slow files must still be playing after it.
            QCOMPARE(engine.mix(engine.rate / 3), FMOD_OK);
            QCOMPARE(FMOD_Channel_IsPlaying(channel, &playing), FMOD_OK);
            QCOMPARE(playing, 1);
        }

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(FMOD_Sound_Release(sound), FMOD_OK);
        // A liveness bound, not a speed target: the fault this guards against
        // held the caller for 7 to 24 s; a healthy release takes milliseconds.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString("release took %1 ms").arg(clock.elapsed())));
        const qint64 grown = peak_megabytes() - peak_before;
        // Peak memory may grow by less than 1 GB across open, play and release.
        QVERIFY2(grown < 1024, qPrintable(QString("peak memory grew by %1 MB").arg(grown)));
    }
};

// Builds main without a GUI application. The .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestEngineMisuse)
#include "test_engine_misuse.moc"
