// The Look options in the window: kept with the stored settings, chosen in
// the settings window, the release of the dots' values over time, and the
// dark look's colours.
#include <QComboBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QSettings>
#include <QStatusBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "support/audiofiles.h"
#include "support/clipspectra.h"
#include "support/files.h"
#include "support/kickclips.h"
#include "settings/settings.h"
#include "visual/look.h"
#include "visual/motion.h"

namespace {

// An offline window (no engine, no timer) whose frames the test times.
struct Window {
    Window()
    {
        w.read_frame_clock = [this] { return now; };
    }
    MainWindow w{nullptr, MainWindow::Start::offline};
    qint64 now = 0;

    // The bass dot j's distance from the centre.
    double bass_radius(int j) const
    {
        const QGraphicsEllipseItem* dot = w.bass_ring[j];
        const QPointF centre = dot->pos() + dot->rect().center();
        return std::hypot(centre.x(), centre.y());
    }
};

// The mean lightness of a widget as it draws itself, 0 to 255.
int drawn_lightness(QWidget* widget)
{
    const QImage image = widget->grab().toImage();
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    return int(sum / qMax(1, image.width() * image.height()));
}

// Where the kick by onset starts a swell in a clip at 60 fps, in ms: where
// the kick's value rises (a kick during the last one's swell starts anew).
std::vector<double> onset_swells(const std::vector<float>& samples, int rate)
{
    LookOptions look;
    look.kick = 1;
    PictureMotion motion;
    motion.sample_rate = rate;
    std::vector<double> starts;
    double before = 0.0;
    for (const clipspectra::Frame& f : clipspectra::frames(samples, rate, 60)) {
        motion.onset_spectrum = f.onset_values;
        motion.step(look, f.values.data(), int(f.values.size()), 17, 0.06, f.time_ms);
        const double value = motion.kick() ? motion.kick_value() : 0.0;
        if (value > before)
            starts.push_back(f.time_ms);
        before = value;
    }
    return starts;
}

}

class LookTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The options' defaults are the behaviour without them; each is read from
    // and written to the settings file with the words the README gives.
    void stored_with_the_settings()
    {
        Window a;
        a.w.build_settings_window();
        QCOMPARE(a.w.look, LookOptions());
        const QString path =
            testfiles::write_file(dir, "look.ini",
                                  "[look]\nkick=onset\nmotion=smoothed\nrelease_ms=300\nbackground=dark\n"
                                  "fullscreen=clean\nloudness=adaptive\n");
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(a.w, file);
        QVERIFY(stored.problems.isEmpty());
        QCOMPARE(a.w.look.kick, 1);
        QCOMPARE(a.w.look.motion, 1);
        QCOMPARE(a.w.look.release_ms, 300);
        QCOMPARE(a.w.look.background, 1);
        QCOMPARE(a.w.look.full_screen, 1);
        QCOMPARE(a.w.look.loudness, 1);
        QCOMPARE(a.w.scene->backgroundBrush().color(), look_background(a.w.look));
        // The settings window shows them.
        QCOMPARE(a.w.settings->findChild<QComboBox*>("look_kick")->currentIndex(), 1);
        QCOMPARE(a.w.settings->findChild<QSpinBox*>("look_release_ms")->value(), 300);
        // A change is written back in the same words.
        a.w.set_look_option(0, 0);
        QVERIFY(stored.save(a.w, file));
        const QSettings written(path, QSettings::IniFormat);
        QCOMPARE(written.value("look/kick").toString(), QString("level"));
        QCOMPARE(written.value("look/motion").toString(), QString("smoothed"));
        QCOMPARE(written.value("look/release_ms").toString(), QString("300"));
        QCOMPARE(written.value("look/fullscreen").toString(), QString("clean"));
        QCOMPARE(written.value("look/loudness").toString(), QString("adaptive"));
    }

    void bad_values_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("unknown word") << QByteArray("kick=loud");
        QTest::newRow("number for a word") << QByteArray("background=1");
        QTest::newRow("release too short") << QByteArray("release_ms=0");
        QTest::newRow("release not whole") << QByteArray("release_ms=150.5");
        QTest::newRow("release too long") << QByteArray("release_ms=99999");
        QTest::newRow("release beyond a double") << QByteArray("release_ms=1e309");
    }

    // A bad stored value keeps the default and is reported; --settings
    // refuses it, saying so once.
    void bad_values()
    {
        QFETCH(QByteArray, line);
        const QString path = testfiles::write_file(dir, "bad.ini", "[look]\n" + line + "\n");
        Window a;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(a.w, file);
        QCOMPARE(stored.problems.size(), 1);
        QCOMPARE(a.w.look, LookOptions());
        Window b;
        // One message, the refusal: no word that the default stands.
        QTest::failOnWarning(QRegularExpression("."));
        const Result<> read = read_visual_settings(b.w, path);
        QVERIFY(!read);
        QVERIFY2(read.error().contains("look/"), qPrintable(read.error()));
    }

    // A file for --settings may hold Look options alone; an unknown one is refused.
    void render_settings_file()
    {
        Window a;
        const Result<> read = read_visual_settings(a.w, testfiles::write_file(dir, "only.ini", "[look]\nkick=onset\n"));
        QVERIFY2(read, qPrintable(read.error()));
        QVERIFY(a.w.look.onset_kick());
        const Result<> typo = read_visual_settings(a.w, testfiles::write_file(dir, "typo.ini", "[look]\nkik=onset\n"));
        QVERIFY(!typo);
        QVERIFY2(typo.error().contains("look/kik"), qPrintable(typo.error()));
    }

    // Choosing in the Look group changes the window's option at once; Restore
    // defaults puts every option back.
    void chosen_in_the_settings_window()
    {
        Window a;
        a.w.build_settings_window();
        auto* background = a.w.settings->findChild<QComboBox*>("look_background");
        QVERIFY(background);
        background->setCurrentIndex(1);
        emit background->activated(1);
        QVERIFY(a.w.look.dark());
        QCOMPARE(a.w.scene->backgroundBrush().color(), QColor(12, 12, 14));
        // The status bar and the settings window darken with the picture.
        a.w.show_status("Playing: song.ogg");
        for (QWidget* part : {static_cast<QWidget*>(a.w.statusBar()), static_cast<QWidget*>(a.w.settings)})
            QVERIFY2(drawn_lightness(part) < 90, qPrintable(part->objectName()));
        a.w.settings->findChild<QSpinBox*>("look_release_ms")->setValue(500);
        QCOMPARE(a.w.look.release_ms, 500);
        auto* loudness = a.w.settings->findChild<QComboBox*>("look_loudness");
        QVERIFY(loudness);
        QCOMPARE(loudness->itemText(1), QString("Adaptive"));
        loudness->setCurrentIndex(1);
        emit loudness->activated(1);
        QVERIFY(a.w.look.adaptive());
        a.w.restore_defaults();
        QCOMPARE(a.w.look, LookOptions());
        QCOMPARE(background->currentIndex(), 0);
        QCOMPARE(loudness->currentIndex(), 0);
        QCOMPARE(a.w.scene->backgroundBrush().color(), QColor(253, 253, 253));
        for (QWidget* part : {static_cast<QWidget*>(a.w.statusBar()), static_cast<QWidget*>(a.w.settings)})
            QVERIFY2(drawn_lightness(part) > 160, qPrintable(part->objectName()));
    }

    void release_data()
    {
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<int>("release_ms");
        QTest::newRow("60 fps, 150 ms") << 17 << 150;
        QTest::newRow("30 fps, 150 ms") << 33 << 150;
        QTest::newRow("60 fps, 400 ms") << 17 << 400;
    }

    // A burst of one bin and of the kick: with the release the dots rise on
    // the burst's own frame as far as measured, and fall back by
    // exp(-t / release) from there, whatever the frame rate; as measured they
    // drop at once.
    void release()
    {
        QFETCH(int, interval_ms);
        QFETCH(int, release_ms);
        Window measured, smoothed;
        smoothed.w.look.motion = 1;
        smoothed.w.look.release_ms = release_ms;
        const int burst_frame = 5, burst_frames = 3;
        const float value = 0.5f;
        const double rest = 120.0;
        double peak = 0.0;
        for (int k = 0; k < 60; ++k) {
            for (Window* a : {&measured, &smoothed}) {
                a->now = qint64(k) * interval_ms;
                const bool burst = k >= burst_frame && k < burst_frame + burst_frames;
                a->w.spectrum[3] = burst ? value : 0.0f;
                a->w.draw_animation();
            }
            const double m = measured.bass_radius(3) - rest;
            const double s = smoothed.bass_radius(3) - rest;
            if (k < burst_frame) {
                QVERIFY(std::fabs(s) < 1e-3);
            } else if (k < burst_frame + burst_frames) {
                // Rising is never delayed.
                QVERIFY(m > 100.0);
                QVERIFY2(std::fabs(s - m) < 1e-3, qPrintable(QString("frame %1: %2 against %3").arg(k).arg(s).arg(m)));
                peak = s;
            } else {
                QVERIFY(std::fabs(m) < 1e-3);
                const double t = double(k - (burst_frame + burst_frames - 1)) * interval_ms;
                const double expected = peak * std::exp(-t / release_ms);
                QVERIFY2(std::fabs(s - expected) < 0.01 * peak + 0.05,
                         qPrintable(QString("frame %1: %2, expected %3").arg(k).arg(s).arg(expected)));
            }
        }
    }

    // The kick's swell is released too: every dot of the bass ring, even one
    // whose own bin is silent, falls back with the release time.
    void kick_released()
    {
        Window a;
        a.w.look.motion = 1;
        a.w.look.release_ms = 150;
        a.w.spectrum[a.w.kick_segment] = 0.2f;
        a.w.draw_animation();
        QVERIFY(std::fabs(a.bass_radius(50) - 120.0 * 2.0) < 1e-3);
        a.w.spectrum[a.w.kick_segment] = 0.0f;
        a.now = 150;
        a.w.draw_animation();
        QVERIFY(std::fabs(a.bass_radius(50) - 120.0 * (1.0 + 1.0 * std::exp(-1.0))) < 0.05);
    }

    // The kick by onset on clips at 0, -10 and -20 dB and at both usual
    // rates: a swell starts within 35 ms of each kick and nowhere else; bass
    // notes, a drone, silence and hiss under the gate never swell.
    void kicks_at_any_level_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rate");
        QTest::addColumn<double>("gain_db");
        for (kickclips::Kind kind : kickclips::all_kinds) {
            for (int rate : {44100, 48000}) {
                for (double gain : {0.0, -10.0, -20.0}) {
                    const QByteArray name = QByteArray(kickclips::make(kind, rate, 0.1).name) + ", "
                                            + QByteArray::number(rate) + " Hz, " + QByteArray::number(gain) + " dB";
                    QTest::newRow(name.constData()) << int(kind) << rate << gain;
                }
            }
        }
    }

    void kicks_at_any_level()
    {
        QFETCH(int, kind);
        QFETCH(int, rate);
        QFETCH(double, gain_db);
        kickclips::Clip clip = kickclips::make(kickclips::Kind(kind), rate, 2.6);
        const float gain = float(std::pow(10.0, gain_db / 20.0));
        for (float& v : clip.samples)
            v *= gain;
        const std::vector<double> starts = onset_swells(clip.samples, rate);
        QString seen;
        for (double at : starts)
            seen += QString(" %1").arg(at, 0, 'f', 0);
        int caught = 0;
        for (double at : clip.kicks) {
            bool found = false;
            for (double start : starts)
                found = found || std::fabs(start - at * 1000.0) <= 35.0;
            caught += found;
            QVERIFY2(found,
                     qPrintable(QString("no swell for the kick at %1 ms; swells at%2").arg(at * 1000).arg(seen)));
        }
        QVERIFY2(int(starts.size()) == caught, qPrintable("swells at" + seen));
    }

    // Under the gate, in dBFS: near-silence and a faint hiss give no kick,
    // however they flicker.
    void nothing_under_the_gate()
    {
        std::vector<float> hiss(size_t(2 * 48000));
        uint32_t noise = 1u;
        for (float& v : hiss) {
            noise = noise * 1664525u + 1013904223u;
            v = float(0.0005 * (double(noise >> 8) / double(1u << 24) * 2.0 - 1.0));
        }
        // Bursts of it, each a tenth of a second, off and on.
        for (size_t i = 0; i < hiss.size(); ++i)
            hiss[i] *= (i / 4800) % 2 ? 1.0f : 0.0f;
        QVERIFY(onset_swells(hiss, 48000).empty());
    }

    // In the window, the kick by onset follows the playing channel (the
    // engine's manual clock stands in for the device): a swell starts within
    // 20 ms of each kick of a generated clip and nowhere else, at 60 and 30
    // frames a second.
    void kicks_in_the_window_data()
    {
        QTest::addColumn<int>("fps");
        QTest::newRow("60 fps") << 60;
        QTest::newRow("30 fps") << 30;
    }

    void kicks_in_the_window()
    {
        QFETCH(int, fps);
        const kickclips::Clip clip = kickclips::make(kickclips::Kind::kicks_and_bass, 44100, 2.4);
        const QString song = dir.filePath("kicks.wav");
        QVERIFY(testaudio::write_wav_int16(song, clip.samples, 44100, 1));
        MainWindow w;
        // One engine at a time: this one goes before the next row's window.
        struct Release {
            FMOD_SYSTEM* system;
            ~Release() { FMOD_System_Release(system); }
        } release{w.system};
        w.animation_timer->stop();
        QCOMPARE(FMOD_System_SetClockSource(w.system, FMOD_CLOCK_MANUAL), FMOD_OK);
        int rate = 0;
        QCOMPARE(FMOD_System_GetOutputFormat(w.system, &rate, nullptr, nullptr), FMOD_OK);
        double now = 0.0;
        w.read_picture_clock = [&now] { return now; };
        w.look.kick = 1;
        w.play_file(QFile::encodeName(song));
        QVERIFY(w.playing);
        std::vector<double> starts;
        bool kick = false;
        const long step = std::lround(double(rate) / fps);
        for (long mixed = 0; w.playing && mixed < long(2.3 * rate); mixed += step) {
            now = double(mixed) * 1000.0 / rate;
            w.draw_animation();
            if (w.motion.kick() && !kick)
                starts.push_back(now);
            kick = w.motion.kick();
            QCOMPARE(FMOD_System_Mix(w.system, nullptr, int(step)), FMOD_OK);
        }
        QString seen;
        for (double at : starts)
            seen += QString(" %1").arg(at, 0, 'f', 0);
        int caught = 0;
        for (double at : clip.kicks) {
            if (at > 2.2)
                continue;
            bool found = false;
            for (double start : starts)
                found = found || std::fabs(start - at * 1000.0) <= 20.0;
            caught += found;
            QVERIFY2(found,
                     qPrintable(QString("no swell for the kick at %1 ms; swells at%2").arg(at * 1000).arg(seen)));
        }
        QCOMPARE(int(starts.size()), caught);
    }

    // The dark look turns what was drawn black light: ring outlines, the
    // frame-rate text, the menu square's and grey buttons' fills and the
    // marks; the colour presets' colours brighten; handles keep theirs.
    void dark_colours()
    {
        Window a;
        a.w.interaction_menu_edit_toggle();
        a.w.interaction_menu_toggle_preset_1(nullptr);
        a.w.set_look_option(3, 1);
        a.w.draw_animation();
        QCOMPARE(a.w.bass_ring[0]->pen().color(), QColor(255, 255, 255, 200));
        QCOMPARE(a.w.fps_text->defaultTextColor(), QColor(255, 255, 255, 155));
        QCOMPARE(a.w.edit_button->brush().color(), QColor(255, 255, 255, 55));
        QCOMPARE(a.w.preset_button_2->brush().color(), QColor(255, 255, 255, 55));
        // Marked before the change, and after it.
        QCOMPARE(a.w.preset_button_1->pen().color(), QColor(255, 255, 255, 255));
        QCOMPARE(a.w.edit_button->pen().color(), QColor(255, 255, 255, 255));
        QCOMPARE(a.w.preset_button_2->pen().color(), QColor(120, 120, 120, 255));
        a.w.interaction_menu_toggle_color_preset_3(nullptr);
        QCOMPARE(a.w.color_preset_button_3->pen().color(), QColor(255, 255, 255, 255));
        a.w.draw_animation();
        QCOMPARE(a.w.bass_ring[0]->pen().color(), on_dark_background(QColor(0, 0, 255, 150)));
        QVERIFY(a.w.bass_ring[0]->pen().color().lightness() > 150);
        QCOMPARE(a.w.bass_handle->brush().color(), QColor(255, 0, 0, 190));
        // The ring colours themselves are those of the preset.
        QCOMPARE(a.w.bass_pen_color, QColor(0, 0, 255, 150));
        a.w.set_look_option(3, 0);
        a.w.draw_animation();
        QCOMPARE(a.w.bass_ring[0]->pen().color(), QColor(0, 0, 255, 150));
        QCOMPARE(a.w.preset_button_1->pen().color(), QColor(0, 0, 0, 255));
    }
};

QTEST_MAIN(LookTest)
#include "test_look.moc"
