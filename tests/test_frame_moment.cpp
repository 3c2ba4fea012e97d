// The live frame's spectrum is the sound heard when the frame is seen: the
// display delay, the sound server's latency and the picture offset each move
// its centre by their frames, read against the stream's own spectrum there.
#include <QGraphicsView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "support/audiofiles.h"

namespace {

// Stereo noise whose level changes all the time, so that spectra a few
// frames apart differ.
std::vector<float> swelling_noise(int rate, double seconds)
{
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * 2);
    uint32_t state = 12345;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float level = float(0.3 + 0.25 * std::sin(2.0 * M_PI * 3.0 * double(i) / rate));
        out[2 * i] = out[2 * i + 1] = level * float(int32_t(state)) / 2147483648.0f;
    }
    return out;
}

// A shown window on the engine's manual clock, playing `path` held paused
// 0.6 s in, with its frames run by the test on a clock the test sets.
struct Held {
    explicit Held(const QString& path)
    {
        w.animation_timer->stop();
        w.read_frame_clock = [this]() { return now; };
        w.show();
        exposed = QTest::qWaitForWindowExposed(&w);
        FMOD_System_GetOutputFormat(w.system, &rate, nullptr, nullptr);
        if (FMOD_System_SetClockSource(w.system, FMOD_CLOCK_MANUAL) != FMOD_OK
            || FMOD_System_CreateStream(w.system, path.toUtf8().constData(), 0, nullptr, &w.sound) != FMOD_OK
            || FMOD_System_PlaySound(w.system, FMOD_CHANNEL_FREE, w.sound, 0, &w.channel) != FMOD_OK)
            return;
        for (int mixed = 0; mixed < rate * 6 / 10; mixed += 256)
            FMOD_System_Mix(w.system, nullptr, 256);
        FMOD_Channel_SetPaused(w.channel, 1);
        FMOD_System_Mix(w.system, nullptr, rate / 100);
        FMOD_Channel_GetPosition(w.channel, &position, FMOD_TIMEUNIT_PCM);
        w.playing = true;
        ready = true;
    }
    ~Held() { FMOD_System_Release(w.system); }

    MainWindow w;
    qint64 now = 1000;
    int rate = 0;
    unsigned position = 0;
    bool exposed = false;
    bool ready = false;
};

}

class TestFrameMoment : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path;

private slots:
    void initTestCase()
    {
        path = dir.filePath("noise.wav");
        QVERIFY(testaudio::write_wav_float(path, swelling_noise(48000, 1.5), 48000, 2));
    }

    void centre_data()
    {
        QTest::addColumn<double>("refresh_hz");
        QTest::addColumn<int>("paint_lag_ms");
        QTest::addColumn<double>("latency_s");
        QTest::addColumn<int>("offset_ms");
        QTest::addColumn<double>("expected_ms"); // after the frame being heard
        // Without a compositor (offscreen, as X11) the scan reaches the
        // picture half a refresh period after its paint, on average.
        QTest::addRow("50 Hz, painted at the tick") << 50.0 << 0 << 0.0 << 0 << 10.0;
        QTest::addRow("60 Hz, painted 4 ms after the tick") << 60.0 << 4 << 0.0 << 0 << 4.0 + 1000.0 / 120;
        QTest::addRow("no refresh rate counts as 60 Hz") << 0.0 << 0 << 0.0 << 0 << 1000.0 / 120;
        QTest::addRow("picture offset +100 ms") << 50.0 << 0 << 0.0 << 100 << -90.0;
        QTest::addRow("picture offset -50 ms") << 50.0 << 0 << 0.0 << -50 << 60.0;
        QTest::addRow("output 40 ms late") << 50.0 << 0 << 0.040 << 0 << -30.0;
        QTest::addRow("all at once") << 100.0 << 3 << 0.120 << 50 << 3.0 + 5.0 - 120.0 - 50.0;
    }

    void centre()
    {
        QFETCH(double, refresh_hz);
        QFETCH(int, paint_lag_ms);
        QFETCH(double, latency_s);
        QFETCH(int, offset_ms);
        QFETCH(double, expected_ms);
        Held held(path);
        QVERIFY(held.exposed);
        QVERIFY(held.ready);
        MainWindow& w = held.w;
        w.read_refresh_rate = [refresh_hz]() { return refresh_hz; };
        w.read_output_latency = [latency_s]() { return latency_s; };
        w.apply_picture_offset(offset_ms);

        // A frame, and its paint `paint_lag_ms` after the tick.
        w.draw_animation();
        held.now += paint_lag_ms;
        w.ui->graphicsView->viewport()->repaint();
        held.now += 30;
        w.draw_animation();

        const int moved = int(std::lround(expected_ms * held.rate / 1000.0));
        FMOD_SOUND* offline = nullptr;
        QCOMPARE(FMOD_System_CreateStream(w.system, path.toUtf8().constData(), 0, nullptr, &offline), FMOD_OK);
        std::vector<float> at(size_t(w.spectrum_size));
        QCOMPARE(FMOD_Sound_GetSpectrumAt(offline, unsigned(int(held.position) + moved), at.data(), w.spectrum_size, 0,
                                          FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
                 FMOD_OK);
        float difference = 0.0f;
        for (int i = 0; i < w.spectrum_size; ++i)
            difference = std::max(difference, std::fabs(w.spectrum[i] - at[size_t(i)]));
        const float peak = *std::max_element(at.begin(), at.end());
        QVERIFY2(difference <= 1e-6f * peak, qPrintable(QString("%1 of %2").arg(difference).arg(peak)));
    }

    // A paint of its own, long after the frame's tick (an expose), is not
    // taken for how late frames are painted.
    void late_paint_is_not_a_frames_lag()
    {
        Held held(path);
        QVERIFY(held.exposed);
        MainWindow& w = held.w;
        w.draw_animation();
        held.now += 2;
        w.ui->graphicsView->viewport()->repaint();
        QCOMPARE(w.paint_lag_ms, qint64(2));
        held.now += 500;
        w.ui->graphicsView->viewport()->repaint();
        QCOMPARE(w.paint_lag_ms, qint64(2));
    }
};

QTEST_MAIN(TestFrameMoment)
#include "test_frame_moment.moc"
