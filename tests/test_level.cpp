// The adaptive loudness (look/loudness=adaptive) in the frames the window and
// the render share: a clip's spectra from the engine, drawn by a FrameDrawer.
// The picture is the same at any level once settled, silence and hiss leave
// it still, and a loud master's dots stay inside the scene.
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdint>

#include "app/mainwindow.h"
#include "render/framedrawer.h"
#include "render/render.h"
#include "support/audiofiles.h"
#include "support/files.h"
#include "support/kickclips.h"
#include "visual/knee.h"

namespace {

const int rate = 48000; // the engine's rate without output
const int fps = 60;
const double seconds = 6.0;
// Adapted after this; the running peak has seen the clip's loudest parts.
const int settled_frame = 3 * fps;

// Kicks over a bass line, a chord in the guitar ring's band swelling and
// fading, and a tone in the high ring's band pulsing, `high` times its usual
// level: every ring moves.
std::vector<float> music(double gain, double chord = 0.06, double high = 1.0)
{
    std::vector<float> out = kickclips::make(kickclips::Kind::kicks_and_bass, rate, seconds).samples;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double swell = 0.5 - 0.5 * std::cos(2 * M_PI * 0.7 * t);
        double v = out[i] * 0.5;
        for (double pitch : {880.0, 1320.0, 1760.0})
            v += chord * swell * std::sin(2 * M_PI * pitch * t);
        v += high * (std::fmod(t, 0.25) < 0.1 ? 0.02 : 0.004) * std::sin(2 * M_PI * 6000.0 * t);
        out[i] = float(std::clamp(v * gain, -1.0, 1.0));
    }
    return out;
}

// Uniform white noise of RMS `rms`.
std::vector<float> hiss(double rms)
{
    std::vector<float> out(size_t(seconds * rate));
    uint32_t state = 1u;
    for (float& v : out) {
        state = state * 1664525u + 1013904223u;
        v = float(rms * std::sqrt(3.0) * (double(state >> 8) / double(1u << 24) * 2.0 - 1.0));
    }
    return out;
}

// The rings' dots in Frames::distances: bass, guitar, high.
const int ring_first[] = {0, 100, 400};
const int ring_dots[] = {100, 300, 300};

// What each frame drew: every dot's distance from the centre and whether any
// dot reached past the scene.
struct Frames {
    std::vector<std::vector<double>> distances;
    int outside = 0;
};

class Drawing
{
public:
    explicit Drawing(QTemporaryDir& dir) : dir_(dir) {}

    // The clip's frames through the engine's spectra and the render's drawer.
    Frames draw(const std::vector<float>& samples, const char* loudness, bool* ordered = nullptr)
    {
        const QString wav = dir_.filePath("clip.wav");
        const QString settings =
            testfiles::write_file(dir_, "look.ini", QByteArray("[look]\nloudness=") + loudness + "\n");
        Frames frames;
        if (!testaudio::write_wav_float(wav, samples, rate, 1) || settings.isEmpty())
            return frames;
        FMOD_SYSTEM* system = nullptr;
        FMOD_SOUND* sound = nullptr;
        if (FMOD_System_Create(&system) != FMOD_OK)
            return frames;
        RenderJob job;
        job.size = QSize(64, 36);
        job.fps = fps;
        job.settings = settings;
        FrameDrawer drawer(job);
        if (ordered)
            *ordered = drawer.needs_frame_order();
        std::vector<float> spectrum(size_t(drawer.spectrum_size()));
        QImage image(job.size, QImage::Format_RGB32);
        MainWindow& w = drawer.window();
        const QRectF scene = w.scene->sceneRect();
        bool ok = drawer.error().isEmpty() && FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr) == FMOD_OK
                  && FMOD_System_CreateStream(system, qPrintable(wav), FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK;
        for (int k = 0; ok && k < int(seconds * fps); ++k) {
            ok = FMOD_Sound_GetSpectrumAt(sound, unsigned(k * rate / fps), spectrum.data(), int(spectrum.size()), 0,
                                          FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
                 == FMOD_OK;
            drawer.draw(spectrum.data(), image);
            std::vector<double> distances;
            bool outside = false;
            for (const auto* ring : {&w.bass_ring, &w.guitar_ring, &w.high_ring}) {
                for (const QGraphicsEllipseItem* dot : *ring) {
                    const QRectF rect = dot->mapRectToScene(dot->rect());
                    outside = outside || !scene.contains(rect);
                    distances.push_back(std::hypot(rect.center().x(), rect.center().y()));
                }
            }
            frames.distances.push_back(std::move(distances));
            frames.outside += outside;
        }
        FMOD_System_Release(system);
        if (!ok)
            frames.distances.clear();
        return frames;
    }

private:
    QTemporaryDir& dir_;
};

}

class LevelTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void same_picture_at_any_level_data()
    {
        QTest::addColumn<double>("quieter_db");
        QTest::addColumn<double>("high");
        QTest::newRow("-10 dB") << 10.0 << 1.0;
        QTest::newRow("-20 dB") << 20.0 << 1.0;
        // At -20 dB the high band is as faint as -60 dBFS hiss, yet it is the
        // music's.
        QTest::newRow("-20 dB, a faint high band") << 20.0 << 0.1;
    }

    // Once settled, each dot's way out from rest is the same within 3 % of its
    // ring's largest, the kick's swells included (Kick: Treshold applies to
    // the adapted kick bin). As recorded the quieter clip moves less.
    void same_picture_at_any_level()
    {
        QFETCH(double, quieter_db);
        QFETCH(double, high);
        Drawing drawing(dir);
        const double gain = std::pow(10.0, -quieter_db / 20.0);
        bool ordered = false;
        const Frames loud = drawing.draw(music(1.0, 0.06, high), "adaptive", &ordered);
        const Frames quiet = drawing.draw(music(gain, 0.06, high), "adaptive");
        const Frames loud_recorded = drawing.draw(music(1.0, 0.06, high), "as-recorded");
        const Frames quiet_recorded = drawing.draw(music(gain, 0.06, high), "as-recorded");
        QVERIFY(!loud.distances.empty() && !quiet.distances.empty() && !loud_recorded.distances.empty()
                && !quiet_recorded.distances.empty());
        // The measure follows the music from frame to frame: one drawer draws them all in order.
        QVERIFY(ordered);
        const double rest[] = {120.0, 240.0, 40.0}; // the circles' radii
        for (int r = 0; r < 3; ++r) {
            double largest = 0.0, worst = 0.0, recorded_loud = 0.0, recorded_quiet = 0.0;
            for (size_t k = settled_frame; k < loud.distances.size(); ++k) {
                for (int j = ring_first[r]; j < ring_first[r] + ring_dots[r]; ++j) {
                    const double way = loud.distances[k][size_t(j)] - rest[r];
                    largest = std::max(largest, way);
                    worst = std::max(worst, std::fabs(quiet.distances[k][size_t(j)] - rest[r] - way));
                    recorded_loud = std::max(recorded_loud, loud_recorded.distances[k][size_t(j)] - rest[r]);
                    recorded_quiet = std::max(recorded_quiet, quiet_recorded.distances[k][size_t(j)] - rest[r]);
                }
            }
            QVERIFY2(largest > 10.0, qPrintable(QString("ring %1 moves %2").arg(r).arg(largest)));
            QVERIFY2(worst <= 0.03 * largest, qPrintable(QString("ring %1: %2 of %3").arg(r).arg(worst).arg(largest)));
            QVERIFY(recorded_quiet < 0.5 * recorded_loud);
        }
    }

    void still_data()
    {
        QTest::addColumn<std::vector<float>>("samples");
        QTest::newRow("silence") << std::vector<float>(size_t(seconds * rate), 0.0f);
        QTest::newRow("hiss at -60 dBFS") << hiss(1e-3);
    }

    // No dot moves more than half a scene unit from where it rests, from the
    // first frame on.
    void still()
    {
        QFETCH(std::vector<float>, samples);
        Drawing drawing(dir);
        const Frames frames = drawing.draw(samples, "adaptive");
        const Frames silent = drawing.draw(std::vector<float>(samples.size(), 0.0f), "as-recorded");
        QVERIFY(!frames.distances.empty() && !silent.distances.empty());
        double most = 0.0;
        for (size_t k = 0; k < frames.distances.size(); ++k)
            for (size_t j = 0; j < frames.distances[k].size(); ++j)
                most = std::max(most, std::fabs(frames.distances[k][j] - silent.distances[0][j]));
        QVERIFY2(most < 0.5, qPrintable(QString::number(most)));
    }

    // A loud master's rings and kicks, which as recorded reach far past the
    // scene, stay inside it.
    void loud_master_inside_the_scene()
    {
        Drawing drawing(dir);
        const std::vector<float> master = music(4.0, 0.2);
        const Frames recorded = drawing.draw(master, "as-recorded");
        const Frames adaptive = drawing.draw(master, "adaptive");
        QVERIFY(!recorded.distances.empty() && !adaptive.distances.empty());
        QVERIFY(recorded.outside > 100);
        QCOMPARE(adaptive.outside, 0);
    }

    void knee_data()
    {
        QTest::addColumn<double>("swell");
        QTest::newRow("no kick") << 1.0;
        QTest::newRow("kick") << 2.5;
    }

    // Past the knee a larger value still reaches further, never as far as the
    // limit: compressed, not clipped flat. Below it nothing changes.
    void knee()
    {
        QFETCH(double, swell);
        const double reach = 300.0;
        double before = 0.0;
        for (double v = 0.0; v <= 10.0; v += 0.01) {
            RingReach ring{120.0, 6.0, 6.0, 2.0, v, swell};
            const double c = knee_share(ring, reach);
            QVERIFY(c > 0.0 && c <= 1.0);
            const double edge = (c * v * 6.0 + 1) * 120.0 * (1 + c * (swell - 1)) + (c * v * 2.0 + 1) * 6.0;
            QVERIFY2(edge < reach, qPrintable(QString("%1 at %2").arg(edge).arg(v)));
            QVERIFY2(v == 0.0 || edge > before, qPrintable(QString("flat at %1").arg(v)));
            if (edge - 126.0 <= knee_start * (reach - 126.0))
                QCOMPARE(c, 1.0);
            before = edge;
        }
    }
};

QTEST_MAIN(LevelTest)
#include "test_level.moc"
