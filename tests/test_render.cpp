// `velora --render`: frames in sync with the audio, the audio in place, the
// picture of the live window, and failures that leave no file behind.
#include "support/audiofiles.h"

#include <QDir>
#include <QGraphicsView>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cmath>
#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "render/render.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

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

QString program() { return qEnvironmentVariable("VELORA_BINARY_DIR") + "/velora"; }

struct Result {
    int code = -1;
    QString err;
};

// Runs velora with the stored settings of `config` (an XDG config folder).
Result run(const QStringList& arguments, const QString& config, int timeout_ms = 120000)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config);
    p.setProcessEnvironment(env);
    p.start(program(), arguments);
    Result r;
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

struct CloseInput {
    void operator()(AVFormatContext* in) const { avformat_close_input(&in); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;

// The file opened with its streams probed; null when it cannot be opened.
Input open_input(const QString& path)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return nullptr;
    avformat_find_stream_info(in, nullptr);
    return Input(in);
}

// Decodes the file's best stream of `type`, handing every frame to `take`;
// `codec_name` gets the decoder's name.
void decode_stream(const QString& path, AVMediaType type, const std::function<void(AVFrame*)>& take,
                   QString* codec_name = nullptr)
{
    const Input in = open_input(path);
    if (!in)
        return;
    const AVCodec* codec = nullptr;
    const int stream = av_find_best_stream(in.get(), type, -1, -1, &codec, 0);
    if (stream < 0)
        return;
    if (codec_name)
        *codec_name = codec->name;
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in->streams[stream]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0)
            take(frame);
    };
    while (av_read_frame(in.get(), packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(dec, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
}

// Every video frame as an RGB32 image.
std::vector<QImage> decode_video(const QString& path)
{
    std::vector<QImage> frames;
    SwsContext* sws = nullptr;
    decode_stream(path, AVMEDIA_TYPE_VIDEO, [&](AVFrame* frame) {
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {image.bits()};
        const int stride[1] = {int(image.bytesPerLine())};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        frames.push_back(image);
    });
    sws_freeContext(sws);
    return frames;
}

// The audio as mono floats at `rate`, as a player gets it (the container's
// edit list drops the encoder's priming samples).
std::vector<float> decode_audio(const QString& path, QString* codec_name = nullptr)
{
    std::vector<float> out;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    decode_stream(path, AVMEDIA_TYPE_AUDIO, [&](AVFrame* frame) {
        if (!swr) {
            swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, rate, &frame->ch_layout,
                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            swr_init(swr);
        }
        std::vector<float> part(size_t(frame->nb_samples) * 2 + 64);
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(part.data())};
        const int n = swr_convert(swr, dst, int(part.size()), const_cast<const uint8_t**>(frame->extended_data),
                                  frame->nb_samples);
        out.insert(out.end(), part.begin(), part.begin() + std::max(n, 0));
    }, codec_name);
    swr_free(&swr);
    return out;
}

double container_duration(const QString& path)
{
    const Input in = open_input(path);
    return in ? double(in->duration) / AV_TIME_BASE : -1.0;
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

// The audio stream's packets, as stored.
std::vector<QByteArray> audio_packets(const QString& path)
{
    std::vector<QByteArray> packets;
    const Input in = open_input(path);
    if (!in)
        return packets;
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.get(), packet) >= 0) {
        if (packet->stream_index == stream)
            packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

// The decoded audio is the click track, as long and not shifted by 1 ms or more.
void check_audio_in_place(const std::vector<float>& audio)
{
    const std::vector<float> source = click_track();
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

QStringList files_in(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

}

class TestRender : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString track;
    // Holds no stored settings: renders start from the defaults.
    QString no_config;

    Result run(const QStringList& arguments) { return ::run(arguments, no_config); }

    // A file in `dir` with these lines.
    QString write_file(const QString& name, const QByteArray& text)
    {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(text);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        track = dir.filePath("clicks.wav");
        QVERIFY(testaudio::write_wav_float(track, click_track(), rate, 1));
        no_config = dir.filePath("no-config");
        QVERIFY(QDir().mkpath(no_config));
        // Frames drawn here read the stored settings too.
        qputenv("XDG_CONFIG_HOME", no_config.toLocal8Bit());
        static const char junk[] = "\x7f\x45\x4c\x46\x02\x01\x00\xff\xfe[\n=\x00\x01";
        write_file("junk.conf", QByteArray(junk, sizeof junk - 1));
        write_file("volume.conf", "[sound]\nvolume=0.5\n");
        write_file("typo.conf", "[parameters]\nbass_radius=80\n");
        write_file("wide.conf", "[parameters]\nbass_circle_radius=wide\n");
        write_file("preset.conf", "[presets]\nparameters=7\n");
    }

    // Each click swells the bass ring on the frame that contains it, and the
    // audio lies where it was, to the sample.
    void frames_and_audio_in_sync()
    {
        const QString out = dir.filePath("clicks.mp4");
        const Result r = run({"--render", track, "-o", out, "--size", "640x480", "--fps", "30"});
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
            QVERIFY2(std::abs(best - contains) <= 1,
                     qPrintable(QString("click at %1 s: swell on frame %2, frame %3 contains it")
                                    .arg(at)
                                    .arg(best)
                                    .arg(contains)));
            QVERIFY(swell[size_t(best)] > 0.3 * peak);
        }
        // Between clicks the ring rests: what differs is the encoder's noise
        // around the outlines (about 4 % of a swell).
        const double calm = swell[size_t(1.25 * fps)];
        QVERIFY2(calm < 0.1 * peak, qPrintable(QString::number(calm / peak)));

        QString codec;
        const std::vector<float> audio = decode_audio(out, &codec);
        QCOMPARE(codec, QString("aac"));
        check_audio_in_place(audio);
    }

    // A song that is AAC already keeps its packets as they are, in place.
    void aac_song_is_copied()
    {
        const QString song = dir.filePath("clicks.m4a");
        // Not the rate a re-encoding would have (192 kb/s).
        QVERIFY(testaudio::encode(track, song, {"-c:a", "aac", "-b:a", "96k"}));
        const QString out = dir.filePath("clicks-aac.mp4");
        const int fps = 30;
        const Result r = run({"--render", song, "-o", out, "--size", "160x120", "--fps", QString::number(fps)});
        QVERIFY2(r.code == 0, qPrintable(r.err));

        const std::vector<QByteArray> copied = audio_packets(out);
        const std::vector<QByteArray> original = audio_packets(song);
        QVERIFY(original.size() > 100);
        QCOMPARE(copied.size(), original.size());
        QVERIFY(copied == original);
        QVERIFY(std::fabs(container_duration(out) - track_seconds) <= 1.0 / fps);

        QString codec;
        const std::vector<float> audio = decode_audio(out, &codec);
        QCOMPARE(codec, QString("aac"));
        check_audio_in_place(audio);
    }

    void failures_leave_no_file_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        const QString out = "OUT";
        QTest::addRow("song missing") << QStringList{"--render", "SONGDIR/none.mp3", "-o", out} << 1 << "file not found";
        QTest::addRow("song not audio") << QStringList{"--render", "SONGDIR/text.mp3", "-o", out} << 1
                                        << "not an audio file, or a format Velora cannot play";
        QTest::addRow("folder missing") << QStringList{"--render", "SONG", "-o", "SONGDIR/no/such/dir/x.mp4"} << 1
                                        << "cannot write to";
        QTest::addRow("folder not writable") << QStringList{"--render", "SONG", "-o", "/proc/x.mp4"} << 1
                                             << "cannot write to";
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
        QTest::addRow("settings missing") << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR/none.conf"}
                                          << 1 << "none.conf: no such file";
        QTest::addRow("settings a folder") << QStringList{"--render", "SONG", "-o", out, "--settings", "SONGDIR"} << 1
                                           << "not a readable file";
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
        const Result r = run(arguments);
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
                      << write_file("radius.conf",
                                    QString("[parameters]\nbass_circle_radius=%1\n").arg(from_file).toUtf8());
        const Result r = ::run(arguments, config.path());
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

    // Odd sides are rounded up to even ones, which H.264 needs.
    void odd_size_rounds_up()
    {
        QTemporaryDir outdir;
        const QString out = outdir.filePath("odd.mp4");
        const Result r = run({"--render", track, "-o", out, "--size", "101x75", "--fps", "5"});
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
        p.start(program(), {"--render", song, "-o", outdir.filePath("long.mp4"), "--size", "640x360", "--fps", "30"});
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
            // The frame-rate corner differs by design (the video's rate).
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
