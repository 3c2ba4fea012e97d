// The Look options in `velora --render --settings FILE`: kicks found by
// onset on generated clips with known kick times, read back from the bass
// ring's radius in the video's pixels, and the dark look's colours.
#include "support/audiofiles.h"
#include "support/files.h"
#include "support/kickclips.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const int rate = 44100;
const double clip_seconds = 2.6;
const int fps = 60;
const QSize size(240, 180);
// The bass ring's dots at rest reach in to 114 scene units (radius 120 less
// a dot of 6); a kick at the level test's threshold swells them past 150.
const double rest_inner = 114.0;
const double swollen_inner = 142.0;
// A swell counts for a kick when it starts this close to the kick's start.
const double caught_ms = 35.0;

// Starts a render; the caller waits for it.
std::unique_ptr<QProcess> start_render(const QString& song, const QString& out, const QString& settings)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start(testfiles::program(),
             {"--render", song, "-o", out, "--size", QString("%1x%2").arg(size.width()).arg(size.height()), "--fps",
              QString::number(fps), "--settings", settings});
    return p;
}

// Every frame of a video, through the ffmpeg program, as RGB images.
std::vector<QImage> read_frames(const QString& path, QSize frame_size)
{
    QProcess p;
    p.start("ffmpeg", {"-loglevel", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(60000);
    const QByteArray raw = p.readAllStandardOutput();
    const qsizetype bytes = qsizetype(frame_size.width()) * frame_size.height() * 3;
    std::vector<QImage> frames;
    for (qsizetype at = 0; at + bytes <= raw.size(); at += bytes) {
        const QImage frame(reinterpret_cast<const uchar*>(raw.constData() + at), frame_size.width(),
                           frame_size.height(), frame_size.width() * 3, QImage::Format_RGB888);
        frames.push_back(frame.copy());
    }
    return frames;
}

// Where the bass ring's dots begin, in scene units from the centre: along
// the rays of segments 85 and 95 (they watch bins of 450 to 510 Hz, where the
// clips hold next to nothing, so only a kick's swell moves them), the first
// pixel darker than the background past the high ring; the nearer of the two.
double bass_inner_radius(const QImage& image)
{
    const double scale = std::min(image.width() / 800.0, image.height() / 600.0);
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    const int background = qGray(image.pixel(2, image.height() / 2));
    double nearest = 1e9;
    for (int segment : {85, 95}) {
        const double angle = segment / 100.0 * 2 * M_PI;
        for (double r = 90.0; r < 400.0; r += 0.5) {
            const QPoint at = (centre + QPointF(r * std::sin(angle), r * std::cos(angle)) * scale).toPoint();
            if (!image.rect().contains(at))
                break;
            if (background - qGray(image.pixel(at)) > 50) {
                nearest = std::min(nearest, r);
                break;
            }
        }
    }
    return nearest;
}

struct Count {
    int caught = 0;       // kicks with a swell starting within 35 ms
    int false_swells = 0; // swells starting further than that from any kick
    int swollen_frames = 0;
    int frames = 0;
};

Count count_swells(const std::vector<QImage>& frames, const kickclips::Clip& clip)
{
    Count count;
    count.frames = int(frames.size());
    std::vector<double> starts;
    bool swollen = false;
    for (size_t k = 0; k < frames.size(); ++k) {
        const bool now = bass_inner_radius(frames[k]) > swollen_inner;
        count.swollen_frames += now;
        if (now && !swollen)
            starts.push_back(double(k) * 1000.0 / fps);
        swollen = now;
    }
    for (double kick : clip.kicks) {
        for (double start : starts) {
            if (std::fabs(start - kick * 1000.0) <= caught_ms) {
                ++count.caught;
                break;
            }
        }
    }
    for (double start : starts) {
        bool near = false;
        for (double kick : clip.kicks)
            near = near || std::fabs(start - kick * 1000.0) <= caught_ms;
        count.false_swells += !near;
    }
    return count;
}

}

class TestLookRender : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        // Renders read no stored settings of the user's.
        const QString config = dir.filePath("config");
        QVERIFY(QDir().mkpath(config));
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
    }

    // Every clip rendered with each kick test, all at once: the ring swells on
    // kicks by onset and on nothing else; the level test's figures are shown.
    void kicks_by_onset()
    {
        const QString modes[] = {"level", "onset"};
        struct Run {
            kickclips::Clip clip;
            QString mode;
            QString video;
            std::unique_ptr<QProcess> process;
        };
        std::vector<Run> runs;
        // Written once: a file rewritten while a render reads it would read empty.
        for (const QString& mode : modes)
            QVERIFY(!testfiles::write_file(dir, mode + ".ini", "[look]\nkick=" + mode.toLatin1() + "\n").isEmpty());
        for (kickclips::Kind kind : kickclips::all_kinds) {
            const kickclips::Clip clip = kickclips::make(kind, rate, clip_seconds);
            const QString song = dir.filePath(QString("clip%1.wav").arg(int(kind)));
            QVERIFY(testaudio::write_wav_int16(song, clip.samples, rate, 1));
            for (const QString& mode : modes) {
                const QString settings = dir.filePath(mode + ".ini");
                const QString video = dir.filePath(QString("clip%1-%2.mp4").arg(int(kind)).arg(mode));
                runs.push_back({clip, mode, video, start_render(song, video, settings)});
            }
        }
        qInfo("%-24s %-6s %6s %7s %7s %8s %9s", "clip", "kick", "kicks", "caught", "attacks", "false", "swollen");
        for (Run& run : runs) {
            QVERIFY(run.process->waitForFinished(120000));
            QVERIFY2(run.process->exitCode() == 0, run.process->readAll().constData());
            const std::vector<QImage> frames = read_frames(run.video, size);
            QCOMPARE(int(frames.size()), int(clip_seconds * fps));
            // At rest before the first sound.
            QVERIFY2(std::fabs(bass_inner_radius(frames[0]) - rest_inner) < 4.0,
                     qPrintable(QString::number(bass_inner_radius(frames[0]))));
            const Count c = count_swells(frames, run.clip);
            qInfo("%-24s %-6s %6zu %7d %7zu %8d %8.0f%%", run.clip.name, qPrintable(run.mode), run.clip.kicks.size(),
                  c.caught, run.clip.attacks.size(), c.false_swells, 100.0 * c.swollen_frames / c.frames);
            if (run.mode != "onset")
                continue;
            QVERIFY2(c.caught >= std::ceil(0.95 * double(run.clip.kicks.size())), run.clip.name);
            QVERIFY2(c.false_swells <= std::floor(0.05 * double(run.clip.attacks.size())), run.clip.name);
            if (run.clip.kicks.empty() && run.clip.attacks.empty())
                QVERIFY2(c.swollen_frames == 0, run.clip.name);
        }
    }

    // The dark look: a near-black background, the default outlines light,
    // colour preset 3's blue still clearly brighter than the background; the
    // margins the render adds are dark too.
    void dark_look()
    {
        const kickclips::Clip clip = kickclips::make(kickclips::Kind::kick_sweep, rate, 1.0);
        const QString song = dir.filePath("dark.wav");
        QVERIFY(testaudio::write_wav_int16(song, clip.samples, rate, 1));
        struct Case {
            const char* settings;
            QColor min_outline; // each channel at least this bright on the ring
        };
        const Case cases[] = {
            {"[look]\nbackground=dark\n", QColor(150, 150, 150)},
            {"[look]\nbackground=dark\n[presets]\ncolours=3\n", QColor(60, 90, 150)},
            {"[look]\nbackground=dark\n[presets]\ncolours=1\n", QColor(150, 60, 20)},
        };
        int n = 0;
        for (const Case& c : cases) {
            const QString settings = testfiles::write_file(dir, QString("dark%1.ini").arg(n), c.settings);
            const QString video = dir.filePath(QString("dark%1.mp4").arg(n++));
            // Wider than the scene: the margins show.
            auto p = std::make_unique<QProcess>();
            p->setProcessChannelMode(QProcess::MergedChannels);
            p->start(testfiles::program(), {"--render", song, "-o", video, "--overwrite", "--size", "400x240", "--fps",
                                            "30", "--settings", settings});
            QVERIFY(p->waitForFinished(60000));
            QVERIFY2(p->exitCode() == 0, p->readAll().constData());
            const std::vector<QImage> frames = read_frames(video, QSize(400, 240));
            QVERIFY(!frames.empty());
            const QImage& rest = frames[0];
            for (const QPoint at : {QPoint(2, 2), QPoint(397, 237), QPoint(200, 5), QPoint(30, 120)})
                QVERIFY2(qGray(rest.pixel(at)) < 30, c.settings);
            // The brightest pixel on the bass ring's rest circle, straight below the centre.
            const double scale = 240 / 600.0;
            QColor brightest(0, 0, 0);
            for (int y = int(120 + 110 * scale); y <= int(120 + 130 * scale); ++y) {
                for (int x = 195; x <= 205; ++x) {
                    const QColor pixel = rest.pixelColor(x, y);
                    if (pixel.lightness() > brightest.lightness())
                        brightest = pixel;
                }
            }
            QVERIFY2(brightest.red() >= c.min_outline.red() && brightest.green() >= c.min_outline.green()
                         && brightest.blue() >= c.min_outline.blue(),
                     qPrintable(QString("%1: %2").arg(c.settings, brightest.name())));
        }
    }
};

QTEST_MAIN(TestLookRender)
#include "test_look_render.moc"
