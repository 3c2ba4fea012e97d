// `velora --render`: frames in sync with the audio, the audio in place, the
// picture of the live window, and failures that leave no file behind.
#include "support/audiofiles.h"
#include "support/files.h"
#include "support/media.h"

#include <QDir>
#include <QGraphicsView>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "app/songpath.h"
#include "app/storedsettings.h"
#include "visual/parameters.h"
#include "render/frameconverter.h"
#include "render/framedrawer.h"
#include "render/render.h"

using namespace testmedia;

namespace {

const int rate = 48000;
// Uneven, and never two within the spectrum window's reach (170 ms).
const double clicks[] = {0.37, 0.91, 1.58, 2.06, 2.83, 3.41};
const double track_seconds = 4.0;

// Bursts of 100 Hz (the kick bins), 30 ms long, centred on each click time.
std::vector<float> click_track()
{
    std::vector<float> samples(size_t(track_seconds * rate), 0.0f);
    const int length = int(0.030 * rate);
    for (double at : clicks) {
        const long first = std::lround(at * rate) - length / 2;
        for (int i = 0; i < length; ++i)
            samples[size_t(first + i)] =
                float(0.9 * std::sin(M_PI * i / length) * std::sin(2 * M_PI * 100.0 * (first + i) / rate));
    }
    return samples;
}

struct Ran {
    int code = -1;
    QString err;
};

// Each string as its bytes, with a null pointer after the last.
struct ByteStrings {
    explicit ByteStrings(const QList<QByteArray>& strings) : bytes(strings)
    {
        for (QByteArray& b : bytes)
            pointers.push_back(b.data());
        pointers.push_back(nullptr);
    }
    QList<QByteArray> bytes;
    std::vector<char*> pointers;
};

// Runs velora with the stored settings of `config` (an XDG config folder),
// in `working_folder` when given. The arguments are path_to_argument()'s and
// reach the program as their bytes: QProcess would pass a name that is not
// UTF-8 as text, changed.
Ran run(const QStringList& arguments, const QString& config, int timeout_ms = 120000,
        const QString& working_folder = QString())
{
    QProcess p;
    if (!working_folder.isEmpty())
        p.setWorkingDirectory(working_folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    p.setProcessEnvironment(env);
    QList<QByteArray> argv{QFile::encodeName(testfiles::program())}, environment;
    for (const QString& a : arguments)
        argv << argument_to_path(a);
    for (const QString& e : env.toStringList())
        environment << e.toUtf8();
    ByteStrings child_argv(argv), child_environment(environment);
    // Runs in the child, after the fork and the change of folder.
    p.setChildProcessModifier(
        [&] { ::execve(child_argv.pointers[0], child_argv.pointers.data(), child_environment.pointers.data()); });
    p.start(testfiles::program(), arguments);
    Ran r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    // Qt warns when a drawing thread touches an object of the main thread's
    // (a child of a scene, a timer): a fault even when the video comes out
    // right, so the run counts as failed.
    if (r.err.contains("QObject:") || r.err.contains("QObject::")) {
        qWarning("%s", qPrintable(r.err));
        r.code = -2;
    }
    return r;
}

// How far a frame's picture has moved from the resting one, beyond the bass
// ring's resting place: each changed pixel weighs by its distance from the
// centre, so a wider swell weighs more.
double swell_of(const QImage& image, const QImage& rest)
{
    const double scale = std::min(image.width() / 800.0, image.height() / 600.0);
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    double swell = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const QRgb* still = reinterpret_cast<const QRgb*>(rest.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double r = std::hypot(x - cx, y - cy) / scale;
            if (r > 75)
                swell += std::abs(qGray(line[x]) - qGray(still[x])) * r;
        }
    }
    return swell;
}

// Darkness in the ring between `inner` and `outer` scene units from the
// centre: where the bass ring reaches only when it swells.
double ink_between(const QImage& image, double inner, double outer)
{
    const double scale = std::min(image.width() / 800.0, image.height() / 600.0);
    const double cx = image.width() / 2.0, cy = image.height() / 2.0;
    double ink = 0.0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double r = std::hypot(x - cx, y - cy) / scale;
            if (r >= inner && r <= outer)
                ink += 255 - qGray(line[x]);
        }
    }
    return ink;
}

// The decoded audio is the song (default: the click track), as long and not
// shifted by 1 ms or more.
void check_audio_in_place(const std::vector<float>& audio, const std::vector<float>& source = click_track())
{
    // Decoders may keep the padding of the last AAC frame (up to 1024 samples).
    QVERIFY2(std::fabs(double(audio.size()) - double(source.size())) <= double(rate) / 30,
             qPrintable(QString("%1 samples decoded, %2 in the song").arg(audio.size()).arg(source.size())));
    // The lag that lines the clicks up best, within +-25 ms.
    const int reach = rate / 40;
    int best_lag = 0;
    double best = -1e300;
    for (int lag = -reach; lag <= reach; ++lag) {
        double sum = 0.0;
        for (size_t i = size_t(reach); i + size_t(reach) < source.size() && i < audio.size() - size_t(reach); ++i)
            sum += double(source[i]) * audio[size_t(long(i) + lag)];
        if (sum > best) {
            best = sum;
            best_lag = lag;
        }
    }
    qInfo("audio offset: %d samples (%.3f ms)", best_lag, 1000.0 * best_lag / rate);
    QVERIFY2(std::abs(best_lag) < rate / 1000, qPrintable(QString::number(best_lag)));
}

// A file's bytes; "unreadable" when it cannot be read.
QByteArray read_bytes(const QByteArray& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return in.bad() || !in.is_open() ? QByteArray("unreadable") : QByteArray::fromStdString(bytes);
}

bool write_bytes(const QByteArray& path, const QByteArray& bytes)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out.write(bytes.constData(), bytes.size());
    return bool(out.flush());
}

// What a folder holds, by relative name in path_to_argument()'s form (QDir
// leaves out names that are not UTF-8): a file's bytes, a link's target, or
// the kind of anything else.
std::map<QString, QByteArray> folder_contents(const QString& folder)
{
    namespace fs = std::filesystem;
    std::map<QString, QByteArray> contents;
    const fs::path root(argument_to_path(folder).toStdString());
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        const QByteArray relative = QByteArray::fromStdString(e.path().lexically_relative(root).native());
        QByteArray& entry = contents[path_to_argument(relative)];
        if (e.is_symlink()) {
            entry = "link to " + QByteArray::fromStdString(fs::read_symlink(e.path()).native());
            continue;
        }
        const QByteArray path = QByteArray::fromStdString(e.path().native());
        if (e.is_directory()) {
            entry = "folder";
        } else if (e.is_regular_file()) {
            entry = read_bytes(path);
        } else {
            entry = "special";
        }
    }
    return contents;
}

QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}

class TestRender : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString track;
    // The click track as AAC in an MP4: a song with a video's name.
    QString aac_song;
    // Holds no stored settings: renders start from the defaults.
    QString no_config;

    Ran run(const QStringList& arguments) { return ::run(arguments, no_config); }

    // Makes each "kind:name[=target]" of `setup` below `here`, with the
    // folders it needs: "song" or "aac" the click track as an audio-only
    // .mp4, "wav" the click track, "file" a text, "folder", "hard" and
    // "link" to the target, "fifo", and "list" a playlist of the entries
    // after "=", split at "|".
    bool make_files(const QDir& here, const QStringList& setup)
    {
        for (const QString& step : setup) {
            const QString kind = step.section(':', 0, 0);
            const QString name = step.section(':', 1).section('=', 0, 0);
            const QString to = step.section('=', 1);
            const QString file = here.filePath(name);
            const QByteArray path = argument_to_path(file);
            std::error_code failed;
            std::filesystem::create_directories(path_folder(path).toStdString(), failed);
            bool made = !failed;
            if (kind == "song" || kind == "aac") {
                made = made && write_bytes(path, read_bytes(QFile::encodeName(aac_song)));
            } else if (kind == "wav") {
                made = made && write_bytes(path, read_bytes(QFile::encodeName(track)));
            } else if (kind == "file" || kind == "list") {
                const QByteArray text = kind == "list" ? argument_to_path(QString(to).replace('|', '\n'))
                                                       : "what was there before: " + name.toUtf8();
                made = made && write_bytes(path, text);
            } else if (kind == "folder") {
                made = made && std::filesystem::create_directories(path.toStdString(), failed);
            } else if (kind == "hard") {
                made = made && ::link(QFile::encodeName(here.filePath(to)).constData(), path.constData()) == 0;
            } else if (kind == "link") {
                made = made && ::symlink(QFile::encodeName(to).constData(), path.constData()) == 0;
            } else if (kind == "fifo") {
                made = made && ::mkfifo(path.constData(), 0600) == 0;
            }
            if (!made) {
                qWarning("cannot make %s", qPrintable(step));
                return false;
            }
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        track = dir.filePath("clicks.wav");
        QVERIFY(testaudio::write_wav_float(track, click_track(), rate, 1));
        aac_song = dir.filePath("clicks-song.mp4");
        QVERIFY(testaudio::encode(track, aac_song, {"-c:a", "aac", "-b:a", "96k"}));
        no_config = dir.filePath("no-config");
        QVERIFY(QDir().mkpath(no_config));
        // Frames drawn here read the stored settings too.
        qputenv("XDG_CONFIG_HOME", no_config.toLocal8Bit());
        static const char junk[] = "\x7f\x45\x4c\x46\x02\x01\x00\xff\xfe[\n=\x00\x01";
        testfiles::write_file(dir, "junk.conf", QByteArray(junk, sizeof junk - 1));
        testfiles::write_file(dir, "volume.conf", "[sound]\nvolume=0.5\n");
        testfiles::write_file(dir, "typo.conf", "[parameters]\nbass_radius=80\n");
        testfiles::write_file(dir, "wide.conf", "[parameters]\nbass_circle_radius=wide\n");
        testfiles::write_file(dir, "preset.conf", "[presets]\nparameters=7\n");
    }

    // Each click swells the bass ring on the frame that contains it, and the
    // audio lies where it was, to the sample.
    void frames_and_audio_in_sync()
    {
        const QString out = dir.filePath("clicks.mp4");
        // Sharper than the default, so that the calm frames below differ from
        // the resting one by little more than the outlines' encoding noise.
        const Ran r = run({"--render", track, "-o", out, "--size", "640x480", "--fps", "30", "--quality", "high"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const int fps = 30;

        const std::vector<QImage> frames = decode_video(out);
        QCOMPARE(int(frames.size()), int(std::ceil(track_seconds * fps)));
        QCOMPARE(frames.front().size(), QSize(640, 480));
        QVERIFY(std::fabs(container_duration(out) - track_seconds) <= 1.0 / fps);

        // The first frames show silence: the ring at rest.
        const QImage& rest = frames[1];
        std::vector<double> swell;
        for (const QImage& f : frames)
            swell.push_back(swell_of(f, rest));
        const double peak = *std::max_element(swell.begin(), swell.end());
        for (double at : clicks) {
            const int contains = int(std::floor(at * fps));
            int best = contains - 4;
            for (int k = contains - 4; k <= contains + 4; ++k)
                if (swell[size_t(k)] > swell[size_t(best)])
                    best = k;
            qInfo("click at %.2f s: swell on frame %d, frame %d contains it", at, best, contains);
            QVERIFY2(
                std::abs(best - contains) <= 1,
                qPrintable(
                    QString("click at %1 s: swell on frame %2, frame %3 contains it").arg(at).arg(best).arg(contains)));
            QVERIFY(swell[size_t(best)] > 0.3 * peak);
        }
        // Between clicks the ring rests: what differs is the encoder's noise
        // around the outlines (about 4 % of a swell).
        const double calm = swell[size_t(1.25 * fps)];
        QVERIFY2(calm < 0.1 * peak, qPrintable(QString::number(calm / peak)));

        QString codec;
        const std::vector<float> audio = decode_audio(out, rate, &codec);
        QCOMPARE(codec, QString("aac"));
        check_audio_in_place(audio);

        // Tagged with the matrix the pictures were converted in.
        const Input in = open_input(out);
        QVERIFY(in);
        const AVCodecParameters* video =
            in->streams[av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)]->codecpar;
        QCOMPARE(video->color_space, AVCOL_SPC_BT709);
        QCOMPARE(video->color_range, AVCOL_RANGE_MPEG);
    }

    // A song of several pieces of the AAC encoding, encoded in pieces on
    // three threads: as long in the file as one encoder makes it, and in place.
    void audio_in_pieces_as_one_encoder()
    {
        std::vector<float> song_samples;
        for (int i = 0; i < 3; ++i) {
            const std::vector<float> clicks = click_track();
            song_samples.insert(song_samples.end(), clicks.begin(), clicks.end());
        }
        const QString song = dir.filePath("clicks-long.wav");
        QVERIFY(testaudio::write_wav_float(song, song_samples, rate, 1));
        std::map<int, std::vector<float>> audio;
        std::map<int, double> duration;
        for (int threads : {1, 3}) {
            RenderJob job;
            job.song = path_of_text(song);
            job.output = path_of_text(dir.filePath(QString("pieces-%1.mp4").arg(threads)));
            job.size = QSize(160, 120);
            job.fps = 5;
            job.audio_threads = threads;
            const std::atomic<bool> never{false};
            QCOMPARE(render(job, never, nullptr, false), 0);
            audio[threads] = decode_audio(shown_path(job.output), rate);
            duration[threads] = container_duration(shown_path(job.output));
        }
        QCOMPARE(audio[3].size(), audio[1].size());
        QCOMPARE(duration[3], duration[1]);
        check_audio_in_place(audio[3], song_samples);
    }

    // A song that is AAC already keeps its packets as they are, in place.
    void aac_song_is_copied()
    {
        const QString song = dir.filePath("clicks.m4a");
        // Not the rate a re-encoding would have (192 kb/s).
        QVERIFY(testaudio::encode(track, song, {"-c:a", "aac", "-b:a", "96k"}));
        const QString out = dir.filePath("clicks-aac.mp4");
        const int fps = 30;
        const Ran r = run({"--render", song, "-o", out, "--size", "160x120", "--fps", QString::number(fps)});
        QVERIFY2(r.code == 0, qPrintable(r.err));

        const std::vector<QByteArray> copied = audio_packets(out);
        const std::vector<QByteArray> original = audio_packets(song);
        QVERIFY(original.size() > 100);
        QCOMPARE(copied.size(), original.size());
        QVERIFY(copied == original);
        QVERIFY(std::fabs(container_duration(out) - track_seconds) <= 1.0 / fps);

        QString codec;
        const std::vector<float> audio = decode_audio(out, rate, &codec);
        QCOMPARE(codec, QString("aac"));
        check_audio_in_place(audio);
    }

    // Where -o points, against what the render does: nothing is destroyed,
    // what is refused is refused before any work, and a replaced file is
    // replaced whole.
    void output_paths_data()
    {
        QTest::addColumn<QStringList>("setup");   // as make_files() takes it
        QTest::addColumn<QString>("song");        // "": the click track
        QTest::addColumn<QStringList>("options"); // -o and what goes with it
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written"); // the one entry that is a video afterwards; "" for none
        const QString long_name = QString(246, QChar('n')) + ".mp4";
        const QStringList song{"song:song.mp4"};
        QTest::addRow("the song itself") << song << "song.mp4" << QStringList{"-o", "song.mp4", "-y"} << 1
                                         << "it is the song itself"
                                         << "";
        QTest::addRow("the song by a hard link") << (song + QStringList{"hard:hard.mp4=song.mp4"}) << "song.mp4"
                                                 << QStringList{"-o", "hard.mp4", "-y"} << 1 << "it is the song itself"
                                                 << "";
        QTest::addRow("the song through ..")
            << (song + QStringList{"folder:sub"}) << "song.mp4" << QStringList{"-o", "sub/../song.mp4", "-y"} << 1
            << "it is the song itself"
            << "";
        QTest::addRow("the song by a symlink") << (song + QStringList{"link:link.mp4=song.mp4"}) << "song.mp4"
                                               << QStringList{"-o", "link.mp4", "-y"} << 1 << "it is the song itself"
                                               << "";
        QTest::addRow("a symlink to a new file") << QStringList{"folder:videos", "link:link.mp4=videos/new.mp4"} << ""
                                                 << QStringList{"-o", "link.mp4"} << 0 << "wrote"
                                                 << "videos/new.mp4";
        QTest::addRow("a symlink to an old file")
            << QStringList{"folder:videos", "file:videos/old.mp4", "link:link.mp4=videos/old.mp4"} << ""
            << QStringList{"-o", "link.mp4", "--overwrite"} << 0 << "wrote"
            << "videos/old.mp4";
        QTest::addRow("a folder") << QStringList{"folder:videos.mp4"} << "" << QStringList{"-o", "videos.mp4", "-y"}
                                  << 1 << "it is a folder"
                                  << "";
        QTest::addRow("a FIFO") << QStringList{"fifo:pipe.mp4"} << "" << QStringList{"-o", "pipe.mp4", "-y"} << 1
                                << "not a regular file"
                                << "";
        QTest::addRow("a device") << QStringList{} << "" << QStringList{"-o", "/dev/null", "-y"} << 1
                                  << "not a regular file"
                                  << "";
        QTest::addRow("an old file") << QStringList{"file:old.mp4"} << "" << QStringList{"-o", "old.mp4"} << 1
                                     << "old.mp4 exists already; --overwrite (or -y) replaces it"
                                     << "";
        QTest::addRow("an old file, -y") << QStringList{"file:old.mp4"} << "" << QStringList{"-o", "old.mp4", "-y"} << 0
                                         << "wrote"
                                         << "old.mp4";
        QTest::addRow("an old file, a failing render") << QStringList{"file:old.mp4", "file:broken.mp3"} << "broken.mp3"
                                                       << QStringList{"-o", "old.mp4", "-y"} << 1 << "cannot open"
                                                       << "";
        QTest::addRow("a missing folder")
            << QStringList{} << "" << QStringList{"-o", "none/x.mp4"} << 1 << "cannot write none/x.mp4: no folder"
            << "";
        QTest::addRow("a name of 250 bytes")
            << QStringList{} << "" << QStringList{"-o", long_name} << 0 << "wrote" << long_name;
        QTest::addRow("a name of 300 bytes")
            << QStringList{} << "" << QStringList{"-o", QString(296, QChar('n')) + ".mp4"} << 1
            << QString("cannot write %1: File name too long").arg(QString(296, QChar('n')) + ".mp4") << "";
        QTest::addRow("another container") << QStringList{} << "" << QStringList{"-o", "x.webm"} << 1
                                           << "cannot write x.webm: the video file's name must end in .mp4, .m4v, "
                                              ".mov or .mkv"
                                           << "";
    }

    void output_paths()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, song);
        QFETCH(QStringList, options);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(QString, written);
        QTemporaryDir folder;
        const QDir here(folder.path());
        QVERIFY(make_files(here, setup));
        const std::map<QString, QByteArray> before = folder_contents(folder.path());

        const Ran r =
            ::run(QStringList{"--render", song.isEmpty() ? track : song, "--size", "32x32", "--fps", "2"} + options,
                  no_config, 60000, folder.path());
        const QString& err = r.err;
        QVERIFY2(r.code == code, qPrintable(err));
        QVERIFY2(err.contains(message), qPrintable(err));
        if (code != 0) // refused before any work: no progress
            QVERIFY2(!err.contains("rendered"), qPrintable(err));

        std::map<QString, QByteArray> after = folder_contents(folder.path());
        if (!written.isEmpty()) {
            QVERIFY(after.count(written));
            QVERIFY(is_video(here.filePath(written)));
            after[written] = before.count(written) ? before.at(written) : QByteArray();
            if (!before.count(written))
                after.erase(written);
        }
        for (const auto& [name, content] : after)
            QVERIFY2(before.count(name) && before.at(name) == content, qPrintable(name + " changed or appeared"));
        for (const auto& [name, content] : before)
            QVERIFY2(after.count(name), qPrintable(name + " is gone"));
    }

    // Each extension writes its container, with H.264 and AAC, and the
    // song's title, artist and album (Ogg keeps them on the audio stream).
    void containers_and_tags_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("demuxer");
        QTest::addColumn<QString>("brand"); // the MP4 family's major brand
        QTest::addRow("mp4") << "out.mp4"
                             << "mov,mp4,m4a,3gp,3g2,mj2"
                             << "isom";
        QTest::addRow("m4v") << "out.m4v"
                             << "mov,mp4,m4a,3gp,3g2,mj2"
                             << "M4V ";
        QTest::addRow("mov") << "out.mov"
                             << "mov,mp4,m4a,3gp,3g2,mj2"
                             << "qt  ";
        QTest::addRow("mkv") << "out.mkv"
                             << "matroska,webm"
                             << "";
        QTest::addRow("upper case") << "OUT.MKV"
                                    << "matroska,webm"
                                    << "";
    }

    void containers_and_tags()
    {
        QFETCH(QString, name);
        QFETCH(QString, demuxer);
        QFETCH(QString, brand);
        const QString song = dir.filePath("tagged.ogg");
        if (!QFile::exists(song))
            QVERIFY(testaudio::encode(track, song,
                                      {"-c:a", "libvorbis", "-metadata", "title=Clicks — één", "-metadata",
                                       "artist=The Testers", "-metadata", "album=Sync", "-metadata", "genre=Noise"}));
        QTemporaryDir outdir;
        const QString out = outdir.filePath(name);
        const Ran r = run({"--render", song, "-o", out, "--size", "32x32", "--fps", "2"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const Input in = open_input(out);
        QVERIFY(in);
        QCOMPARE(QString(in->iformat->name), demuxer);
        if (!brand.isEmpty())
            QCOMPARE(QString(av_dict_get(in->metadata, "major_brand", nullptr, 0)->value), brand);
        QCOMPARE(int(in->nb_streams), 2);
        const int video = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const int audio = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        QVERIFY(video >= 0 && audio >= 0);
        QCOMPARE(in->streams[video]->codecpar->codec_id, AV_CODEC_ID_H264);
        QCOMPARE(in->streams[audio]->codecpar->codec_id, AV_CODEC_ID_AAC);
        auto tag = [&](const char* key) {
            const AVDictionaryEntry* e = av_dict_get(in->metadata, key, nullptr, 0);
            return e ? QString::fromUtf8(e->value) : QString();
        };
        QCOMPARE(tag("title"), QString("Clicks — één"));
        QCOMPARE(tag("artist"), QString("The Testers"));
        QCOMPARE(tag("album"), QString("Sync"));
        QCOMPARE(tag("genre"), QString()); // only those three
    }

    // Several songs go one by one to NAME.mp4 in the folder; a broken one
    // fails alone, the run ends with exit 1 and a summary.
    void several_songs_to_a_folder()
    {
        QTemporaryDir folder;
        const QString first = folder.filePath("first.wav"), broken = folder.filePath("broken.mp3"),
                      last = folder.filePath("last song.ogg");
        QVERIFY(QFile::copy(track, first));
        QVERIFY(testaudio::encode(track, last));
        QFile text(broken);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a song\n");
        text.close();
        const QString videos = folder.filePath("videos");
        QVERIFY(QDir().mkpath(videos));
        const Ran r = run({"--render", first, broken, last, "-o", videos + "/", "--size", "32x32", "--fps", "2"});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("velora: rendered 2 of 3 songs; failed: " + broken), qPrintable(r.err));
        QCOMPARE(files_in(videos), (QStringList{"first.mp4", "last song.mp4"}));
        QVERIFY(is_video(videos + "/first.mp4"));
        QVERIFY(is_video(videos + "/last song.mp4"));

        // All well: exit 0; what exists is kept without -y.
        QVERIFY(QFile::remove(videos + "/first.mp4"));
        const Ran again = run({"--render", first, last, "-o", videos, "--size", "32x32", "--fps", "2"});
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("rendered 1 of 2 songs; failed: " + last), qPrintable(again.err));
        const Ran forced = run({"--render", first, last, "-o", videos, "-y", "--size", "32x32", "--fps", "2"});
        QVERIFY2(forced.code == 0, qPrintable(forced.err));
        QVERIFY2(forced.err.contains("rendered all 2 songs"), qPrintable(forced.err));
    }

    // A batch's songs against its -o folder: what is refused is refused
    // before any work, -y or not, and no song is ever written over; videos
    // mirror the songs' folders, made as needed.
    void batch_data()
    {
        QTest::addColumn<QStringList>("setup"); // as make_files() takes it
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("videos"); // what is new afterwards, each a video
        const QStringList library{"wav:music/Album/01 - Intro.wav", "wav:music/Other/01 - Intro.wav",
                                  "wav:music/top.wav"};
        QTest::addRow("a folder, names alike, -o missing")
            << library << QStringList{"music/", "-o", "videos/"} << 0
            << QStringList{"velora: 3 songs, 0:12 of music", "song 1 of 3: rendered 50%", "music 0:12 done, 0:00 left",
                           "velora: rendered all 3 songs"}
            << QStringList{"videos/Album/01 - Intro.mp4", "videos/Other/01 - Intro.mp4", "videos/top.mp4"};
        QTest::addRow("a playlist's songs below its folder")
            << (library + QStringList{"list:music/mix.m3u=Album/01 - Intro.wav|top.wav"})
            << QStringList{"music/mix.m3u", "-o", "videos/"} << 0 << QStringList{"rendered all 2 songs"}
            << QStringList{"videos/Album/01 - Intro.mp4", "videos/top.mp4"};
        QTest::addRow("one song, a trailing slash")
            << library << QStringList{"music/top.wav", "-o", "videos/"} << 0 << QStringList{"rendered all 1 songs"}
            << QStringList{"videos/top.mp4"};
        QTest::addRow("the same folder twice")
            << QStringList{"wav:music/a.wav"} << QStringList{"music/", "music/", "-o", "videos/"} << 0
            << QStringList{"rendered all 1 songs"} << QStringList{"videos/a.mp4"};
        QTest::addRow("into its own folder")
            << QStringList{"wav:music/a.wav", "wav:music/sub/b.wav"} << QStringList{"music/", "-o", "music/"} << 0
            << QStringList{"rendered all 2 songs"} << QStringList{"music/a.mp4", "music/sub/b.mp4"};
        for (const QString& y : {QString(), QString("-y")}) {
            const QStringList force = y.isEmpty() ? QStringList{} : QStringList{y};
            QTest::addRow("a song named like another's video %s", qPrintable(y))
                << QStringList{"wav:music/a.wav", "aac:music/a.mp4"} << (QStringList{"music/", "-o", "music/"} + force)
                << 1 << QStringList{"will not write music/a.mp4: it is"} << QStringList{};
            QTest::addRow("songs one by one, one like another's video %s", qPrintable(y))
                << QStringList{"wav:a.wav", "aac:a.mp4"} << (QStringList{"a.wav", "a.mp4", "-o", "./"} + force) << 1
                << QStringList{"will not write ./a.mp4: it is a.mp4, a song of this batch"} << QStringList{};
            QTest::addRow("a playlist's song like another's video %s", qPrintable(y))
                << QStringList{"wav:music/a.wav", "aac:music/a.mp4", "list:music/mix.m3u=a.wav|a.mp4"}
                << (QStringList{"music/mix.m3u", "-o", "music/"} + force) << 1
                << QStringList{"will not write music/a.mp4: it is"} << QStringList{};
        }
        QTest::addRow("songs one by one, names alike")
            << QStringList{"wav:x/intro.wav", "wav:y/intro.wav"}
            << QStringList{"x/intro.wav", "y/intro.wav", "-o", "videos/"} << 1
            << QStringList{"x/intro.wav and y/intro.wav would both be written to videos/intro.mp4"} << QStringList{};
        // Names that are not UTF-8 (Latin-1 from an old disk) render, and
        // their videos keep the names' bytes.
        const QString cafe = path_to_argument("caf\xe9"), videos = path_to_argument("vid\xe9os/");
        QTest::addRow("a Latin-1 song in a folder")
            << QStringList{"wav:music/" + cafe + ".wav", "wav:music/" + cafe + "/b.wav"}
            << QStringList{"music/", "-o", "videos/"} << 0 << QStringList{"rendered all 2 songs"}
            << QStringList{"videos/" + cafe + ".mp4", "videos/" + cafe + "/b.mp4"};
        QTest::addRow("a Latin-1 song in a playlist")
            << QStringList{"wav:music/" + cafe + ".wav", "list:music/mix.m3u=" + cafe + ".wav"}
            << QStringList{"music/mix.m3u", "-o", "videos/"} << 0 << QStringList{"rendered all 1 songs"}
            << QStringList{"videos/" + cafe + ".mp4"};
        QTest::addRow("Latin-1 songs and folder on the command line")
            << QStringList{"wav:" + cafe + ".wav", "wav:b.wav"} << QStringList{cafe + ".wav", "b.wav", "-o", videos}
            << 0 << QStringList{"rendered all 2 songs"} << QStringList{videos + cafe + ".mp4", videos + "b.mp4"};
        QTest::addRow("one Latin-1 song to a Latin-1 file")
            << QStringList{"wav:" + cafe + ".wav"} << QStringList{cafe + ".wav", "-o", cafe + ".mkv"} << 0
            << QStringList{"wrote caf\ufffd.mkv"} << QStringList{cafe + ".mkv"};
        QTest::addRow("a missing folder without a slash")
            << library << QStringList{"music/", "-o", "videos"} << 2
            << QStringList{"with several songs, -o must name a folder: videos"} << QStringList{};
    }

    void batch()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, videos);
        QTemporaryDir folder;
        // QTemporaryDir cannot see names that are not UTF-8 to remove them.
        const auto remove = qScopeGuard([&] { std::filesystem::remove_all(folder.path().toStdString()); });
        const QDir here(folder.path());
        QVERIFY(make_files(here, setup));
        const std::map<QString, QByteArray> before = folder_contents(folder.path());

        const Ran r = ::run(QStringList{"--render"} + arguments + QStringList{"--size", "32x32", "--fps", "2"},
                            no_config, 120000, folder.path());
        const QString& err = r.err;
        QVERIFY2(r.code == code, qPrintable(err));
        for (const QString& message : messages)
            QVERIFY2(err.contains(message), qPrintable(err));
        if (code != 0) // refused before any work
            QVERIFY2(!err.contains("rendered"), qPrintable(err));

        std::map<QString, QByteArray> after = folder_contents(folder.path());
        for (const auto& [name, content] : before)
            QVERIFY2(after.count(name) && after.at(name) == content, qPrintable(name + " changed or is gone"));
        for (const QString& video : videos)
            QVERIFY2(is_video(here.filePath(video)), qPrintable(video));
        for (const auto& [name, content] : after) {
            const bool made_folder = content == "folder"
                                     && std::any_of(videos.begin(), videos.end(),
                                                    [&](const QString& v) { return v.startsWith(name + "/"); });
            QVERIFY2(before.count(name) || videos.contains(name) || made_folder, qPrintable(name + " appeared"));
        }
    }

    void failures_leave_no_file_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString out = "OUT";
        QTest::addRow("song missing") << QStringList{"--render", "SONGDIR/none.mp3", "-o", out} << 1
                                      << "file not found";
        QTest::addRow("song not audio") << QStringList{"--render", "SONGDIR/text.mp3", "-o", out} << 1
                                        << "not an audio file, or a format Velora cannot play";
        QTest::addRow("folder missing") << QStringList{"--render", "SONG", "-o", "SONGDIR/no/such/dir/x.mp4"} << 1
                                        << "no folder";
        QTest::addRow("folder not writable")
            << QStringList{"--render", "SONG", "-o", "/proc/x.mp4"} << 1 << "cannot write to";
        QTest::addRow("unknown option") << QStringList{"--render", "SONG", "-o", out, "--colour", "2"} << 2
                                        << "Unknown option 'colour'";
        QTest::addRow("no output") << QStringList{"--render", "SONG"} << 2 << "needs an output file";
        QTest::addRow("size too small") << QStringList{"--render", "SONG", "-o", out, "--size", "14x100"} << 2
                                        << "size 14x100 is outside 16x16 to 7680x4320";
        QTest::addRow("size too large") << QStringList{"--render", "SONG", "-o", out, "--size", "7682x4320"} << 2
                                        << "is outside";
        QTest::addRow("size not a size") << QStringList{"--render", "SONG", "-o", out, "--size", "big"} << 2
                                         << "bad size 'big'";
        QTest::addRow("frame rate zero") << QStringList{"--render", "SONG", "-o", out, "--fps", "0"} << 2
                                         << "bad frame rate";
        QTest::addRow("settings missing")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/none.conf"} << 1
            << "none.conf: no such file";
        QTest::addRow("settings a folder")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR"} << 1 << "not a readable file";
        QTest::addRow("settings binary junk")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/junk.conf"} << 1 << "junk.conf";
        QTest::addRow("settings without visual values")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/volume.conf"} << 1
            << "holds no visual settings";
        QTest::addRow("settings name unknown")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/typo.conf"} << 1
            << "unknown setting parameters/bass_radius";
        QTest::addRow("settings value not a number")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/wide.conf"} << 1
            << "bad value \"wide\" for parameters/bass_circle_radius";
        QTest::addRow("settings preset out of range")
            << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/preset.conf"} << 1
            << "bad value \"7\" for presets/parameters";
        QTest::addRow("preset four") << QStringList{"--render", "SONG", "-o", out, "--preset", "4"} << 2
                                     << "bad preset";
        QTest::addRow("preset zero") << QStringList{"--render", "SONG", "-o", out, "--preset", "0"} << 2
                                     << "bad preset '0': expected 1 to 3";
        QTest::addRow("colours zero") << QStringList{"--render", "SONG", "-o", out, "--colors", "0"} << 2
                                      << "bad colour preset '0': expected 1 to 3";
    }

    void failures_leave_no_file()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, message);
        QTemporaryDir outdir;
        QFile text(dir.filePath("text.mp3"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a song at all, only words\n");
        text.close();
        for (QString& a : arguments) {
            a.replace("SONGDIR", dir.path());
            if (a == "SONG")
                a = track;
            if (a == "OUT")
                a = outdir.filePath("out.mp4");
        }
        const Ran r = run(arguments);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(files_in(outdir.path()), QStringList());
    }

    // The visual values come from --settings FILE, else from the stored
    // settings; the bass ring's radius shows which were used.
    void settings_shape_the_picture_data()
    {
        QTest::addColumn<int>("stored");    // radius in the stored settings; 0: none stored
        QTest::addColumn<int>("from_file"); // radius in the --settings file; 0: no --settings
        QTest::addColumn<int>("expected");
        QTest::addRow("defaults") << 0 << 0 << 120;
        QTest::addRow("file") << 0 << 170 << 170;
        QTest::addRow("stored") << 200 << 0 << 200;
        QTest::addRow("file over stored") << 200 << 170 << 170;
    }

    void settings_shape_the_picture()
    {
        QFETCH(int, stored);
        QFETCH(int, from_file);
        QFETCH(int, expected);
        QTemporaryDir config;
        if (stored) {
            QVERIFY(QDir(config.path()).mkpath("Velora"));
            QFile file(config.filePath("Velora/Velora.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString("[parameters]\nbass_circle_radius=%1\n").arg(stored).toUtf8());
        }
        QStringList arguments{"--render", track, "-o", config.filePath("out.mp4"), "--size", "400x300", "--fps", "2"};
        if (from_file)
            arguments << "--settings"
                      << testfiles::write_file(
                             dir, "radius.conf",
                             QString("[parameters]\nbass_circle_radius=%1\n").arg(from_file).toUtf8());
        const Ran r = ::run(arguments, config.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const std::vector<QImage> frames = decode_video(config.filePath("out.mp4"));
        QVERIFY(!frames.empty());
        // Frame 0 is silent: the ring rests at its radius.
        double best_ink = -1;
        int found = 0;
        // (The other rings rest at 40 and 240.)
        for (const int radius : {120, 170, 200}) {
            const double ink = ink_between(frames.front(), radius - 8, radius + 8);
            if (ink > best_ink) {
                best_ink = ink;
                found = radius;
            }
        }
        QCOMPARE(found, expected);
    }

    // The settings file the window stores, as --settings: what only a window
    // or the player uses is ignored (here a geometry this platform cannot
    // restore, as one saved by a real window), the picture's values apply.
    void stored_settings_file_as_settings()
    {
        QTemporaryDir config;
        const QString stored = config.filePath("Velora.ini");
        {
            MainWindow window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            find_visual_parameter("bass_circle_radius")->set(window, 170);
            window.volume = 0.25;
            window.last_folder = dir.path();
            QSettings file(stored, QSettings::IniFormat);
            QVERIFY(StoredSettings().save(window, file));
            file.setValue("window/geometry", QByteArray("a geometry from another screen"));
        }
        QVERIFY(QFile::exists(stored));
        const QString out = config.filePath("out.mp4");
        const Ran r =
            ::run({"--render", track, "-o", out, "--size", "400x300", "--fps", "2", "--settings", stored}, no_config);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const std::vector<QImage> frames = decode_video(out);
        QVERIFY(!frames.empty());
        QVERIFY(ink_between(frames.front(), 162, 178) > 2 * ink_between(frames.front(), 112, 128));
    }

    // The largest size renders: one frame, drawn on one thread (to bound the
    // memory under the sanitizers).
    void largest_size_renders()
    {
        QTemporaryDir outdir;
        const QString song = outdir.filePath("short.wav");
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(100, 0.5, rate, 0.5), rate, 1));
        RenderJob job;
        job.song = path_of_text(song);
        job.output = path_of_text(outdir.filePath("8k.mp4"));
        job.size = QSize(7680, 4320);
        job.fps = 1;
        job.draw_threads = 1;
        const std::atomic<bool> never{false};
        QCOMPARE(render(job, never, nullptr, false), 0);
        const std::vector<QImage> frames = decode_video(shown_path(job.output));
        QCOMPARE(int(frames.size()), 1);
        QCOMPARE(frames.front().size(), job.size);
        // The rings, not a blank: ink where the guitar ring rests.
        QVERIFY(ink_between(frames.front(), 55, 70) > 1000);
    }

    // Odd sides are rounded up to even ones, which H.264 needs.
    void odd_size_rounds_up()
    {
        QTemporaryDir outdir;
        const QString out = outdir.filePath("odd.mp4");
        const Ran r = run({"--render", track, "-o", out, "--size", "101x75", "--fps", "5"});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        const std::vector<QImage> frames = decode_video(out);
        QVERIFY(!frames.empty());
        QCOMPARE(frames.front().size(), QSize(102, 76));
        QCOMPARE(files_in(outdir.path()), QStringList{"odd.mp4"});
    }

    void interrupt_leaves_no_file()
    {
        QTemporaryDir outdir;
        const QString song = dir.filePath("long.wav");
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(100, 0.5, rate, 60.0), rate, 1));
        QProcess p;
        p.start(testfiles::program(),
                {"--render", song, "-o", outdir.filePath("long.mp4"), "--size", "640x360", "--fps", "30"});
        QVERIFY(p.waitForStarted());
        // Wait for the first progress line (10 %), then interrupt.
        QString err;
        QElapsedTimer clock;
        clock.start();
        while (!err.contains("rendered") && clock.elapsed() < 60000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            err += QString::fromUtf8(p.readAllStandardError());
        }
        QVERIFY2(err.contains("rendered 10%"), qPrintable(err));
        QVERIFY(!files_in(outdir.path()).isEmpty()); // the temporary file is being written
        ::kill(pid_t(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(30000));
        err += QString::fromUtf8(p.readAllStandardError());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 130);
        QVERIFY2(err.contains("interrupted"), qPrintable(err));
        QVERIFY2(!err.contains("QObject:") && !err.contains("QObject::"), qPrintable(err));
        QCOMPARE(files_in(outdir.path()), QStringList());
    }

    // The video shows the picture alone: where the window has its menu
    // square and the frame-rate text, the frame has only background.
    void frame_leaves_out_the_controls()
    {
        MainWindow live;
        live.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live));
        live.draw_animation();
        QGraphicsView* view = live.ui->graphicsView;
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = view->mapFromScene(live.scene->sceneRect().topLeft());
        // Around both, in scene units from the top left corner.
        const QRect corner(10, 10, 60, 45);
        const QRgb background = live.scene->backgroundBrush().color().rgb();
        auto marked = [&](const QImage& image, QPoint offset) {
            int n = 0;
            for (int y = corner.top(); y <= corner.bottom(); ++y)
                for (int x = corner.left(); x <= corner.right(); ++x)
                    n += image.pixel(QPoint(x, y) + offset) != background;
            return n;
        };
        // The window shows them (else the check below would prove nothing).
        QVERIFY(marked(shown, origin) > 100);

        RenderJob job;
        job.size = QSize(800, 600);
        const qsizetype windows = QApplication::topLevelWidgets().size();
        FrameDrawer drawer(job);
        // The scene's window alone: no settings window comes with it.
        QCOMPARE(QApplication::topLevelWidgets().size(), windows + 1);
        QVERIFY(!drawer.window().settings);
        std::vector<float> loud(size_t(drawer.spectrum_size()), 0.5f);
        QImage frame(job.size, QImage::Format_RGB32);
        for (int k = 0; k < 3; ++k) {
            drawer.draw(loud.data(), frame);
            QCOMPARE(marked(frame, QPoint()), 0);
        }
    }

    // The pictures reach the encoder as the exact conversion into the matrix
    // the stream is tagged with (BT.709, limited range), before any
    // encoding: luma per pixel, chroma of each 2x2 block's mean.
    void conversion_is_exact()
    {
        RenderJob job;
        job.size = QSize(320, 240);
        job.colors = 2;
        FrameDrawer drawer(job);
        std::vector<float> loud(size_t(drawer.spectrum_size()), 0.5f);
        QImage drawn(job.size, QImage::Format_RGB32);
        drawer.draw(loud.data(), drawn);
        // Every value of every channel, and sharp edges between neighbours.
        QImage noise(job.size, QImage::Format_RGB32);
        quint32 seed = 12345;
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x) {
                seed = seed * 1664525u + 1013904223u;
                noise.setPixel(x, y, 0xff000000u | (seed >> 8));
            }
        constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
        for (const QImage& image : {drawn, noise}) {
            for (const int threads : {1, 3}) {
                FrameConverter converter(image.width(), image.height(), threads);
                QVERIFY(converter.ok());
                const Mp4Writer::VideoFrame picture = converter.convert(image);
                QVERIFY(picture);
                QCOMPARE(picture->format, int(AV_PIX_FMT_YUV420P));
                int worst = 0;
                for (int y = 0; y < image.height(); y += 2)
                    for (int x = 0; x < image.width(); x += 2) {
                        double r = 0, g = 0, b = 0;
                        for (const QPoint p :
                             {QPoint(x, y), QPoint(x + 1, y), QPoint(x, y + 1), QPoint(x + 1, y + 1)}) {
                            const QRgb c = image.pixel(p);
                            const double luma = 16 + 219.0 / 255 * (kr * qRed(c) + kg * qGreen(c) + kb * qBlue(c));
                            const int got = picture->data[0][p.y() * picture->linesize[0] + p.x()];
                            worst = std::max(worst, int(std::ceil(std::fabs(got - luma))));
                            r += qRed(c) / 4.0;
                            g += qGreen(c) / 4.0;
                            b += qBlue(c) / 4.0;
                        }
                        const double luma = kr * r + kg * g + kb * b;
                        const double u = 128 + 224.0 / 255 * (b - luma) / (2 * (1 - kb));
                        const double v = 128 + 224.0 / 255 * (r - luma) / (2 * (1 - kr));
                        const int at = y / 2 * picture->linesize[1] + x / 2;
                        worst = std::max(worst, int(std::ceil(std::fabs(picture->data[1][at] - u))));
                        worst = std::max(worst, int(std::ceil(std::fabs(picture->data[2][at] - v))));
                    }
                qInfo("largest difference from the exact conversion: %d", worst);
                QVERIFY2(worst <= 2, qPrintable(QString::number(worst)));
            }
        }
    }

    // A frame at rest is the live window's picture at rest: at the window's
    // own scale as its view shows it on screen, and scaled up as the view
    // paints itself at twice the size.
    void frame_matches_the_live_window()
    {
        MainWindow live;
        live.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live));
        live.draw_animation();
        QGraphicsView* view = live.ui->graphicsView;
        const QImage shown = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QPoint origin = view->mapFromScene(live.scene->sceneRect().topLeft());
        const QRect scene_on_view(origin, live.scene->sceneRect().size().toSize());

        for (const int scale : {1, 2}) {
            RenderJob job;
            job.size = QSize(800, 600) * scale;
            FrameDrawer drawer(job);
            std::vector<float> silence(size_t(drawer.spectrum_size()), 0.0f);
            QImage rendered(job.size, QImage::Format_RGB32);
            drawer.draw(silence.data(), rendered);

            // The expected picture, in the rendered frame's coordinates.
            QImage expected(job.size, QImage::Format_RGB32);
            QPoint offset;
            if (scale == 1) {
                expected = shown;
                offset = origin;
            } else {
                expected.fill(Qt::white);
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                view->render(&painter, QRectF(expected.rect()), scene_on_view, Qt::KeepAspectRatio);
            }
            if (qEnvironmentVariableIsSet("VELORA_KEEP_PICTURES")) {
                rendered.save(QString("/tmp/render_rendered_%1.png").arg(scale));
                expected.save(QString("/tmp/render_expected_%1.png").arg(scale));
            }
            // The menu square and the frame-rate text are the window's alone.
            const QRect corner(0, 0, 60 * scale, 60 * scale);
            double sum = 0.0;
            long far_off = 0, counted = 0;
            for (int y = 0; y < rendered.height(); ++y)
                for (int x = 0; x < rendered.width(); ++x) {
                    const QPoint e = QPoint(x, y) + offset;
                    if (corner.contains(x, y) || !expected.rect().contains(e))
                        continue;
                    const int d = std::abs(qGray(rendered.pixel(x, y)) - qGray(expected.pixel(e)));
                    sum += d;
                    far_off += d > 96;
                    ++counted;
                }
            const double mean = sum / counted;
            qInfo("scale %d: mean difference %.3f, pixels far off %ld of %ld", scale, mean, far_off, counted);
            QVERIFY(counted > rendered.width() * rendered.height() * 9 / 10);
            QVERIFY2(mean < 0.5, qPrintable(QString::number(mean)));
            QVERIFY2(far_off < counted / 2000, qPrintable(QString::number(far_off)));
            // Not trivially equal: both show the rings.
            QVERIFY(ink_between(rendered, 55, 70) > 1000);
        }
    }
};

QTEST_MAIN(TestRender)
#include "test_render.moc"
