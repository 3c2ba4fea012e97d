// One whole animation frame (the frame slot plus the repaint it asks for,
// rendered at 818 x 638 with antialiasing) against a bare QPainter drawing the
// same 700 dots into an image of the same size, on spectra of music-like audio.
// Also the same at full screen on 1920 x 1080, with the scene scaled to the view.
//
// Usage: bench_frame [frames per round, default 1000]
#include <QApplication>
#include <QBackingStore>
#include <QGuiApplication>
#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <fftw3.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "support.h"

namespace {

constexpr int bins = 4096;
constexpr int rate = 44100;
constexpr int width = 818;
constexpr int height = 638;

// A few seconds of something like a band: a kick on every beat, a bass line,
// a strummed chord with harmonics, hi-hat noise.
std::vector<float> music(double seconds)
{
    const int n = int(seconds * rate);
    std::vector<float> out(n);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    const double beat = 0.5;
    const double bass_notes[] = {55.0, 55.0, 73.4, 65.4};
    const double chord[] = {220.0, 277.2, 329.6};
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double in_beat = std::fmod(t, beat);
        const int bar_step = int(t / beat) % 4;
        double s = 0.0;
        // Kick: a falling sine with a fast decay.
        s += 0.7 * std::exp(-in_beat * 18) * std::sin(2 * M_PI * (50 + 80 * std::exp(-in_beat * 30)) * in_beat);
        s += 0.3 * std::sin(2 * M_PI * bass_notes[bar_step] * t);
        for (double f : chord)
            for (int h = 1; h <= 6; ++h)
                s += 0.04 / h * std::sin(2 * M_PI * f * h * t) * (0.6 + 0.4 * std::exp(-in_beat * 4));
        const double hat = std::fmod(t + beat / 2, beat);
        s += 0.08 * std::exp(-hat * 60) * noise(random);
        out[i] = float(std::clamp(s, -1.0, 1.0));
    }
    return out;
}

// Amplitude spectra of 4096 bins, Blackman-Harris window over 8192 samples,
// scaled so that a sine of peak amplitude a at a bin centre reads a.
std::vector<std::vector<float>> spectra(const std::vector<float>& audio, int count)
{
    const int size = 2 * bins;
    std::vector<float> window(size);
    double sum = 0.0;
    for (int i = 0; i < size; ++i) {
        const double x = 2 * M_PI * i / (size - 1);
        window[i] = float(0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x));
        sum += window[i];
    }
    float* in = fftwf_alloc_real(size);
    fftwf_complex* out = fftwf_alloc_complex(size / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    std::vector<std::vector<float>> result;
    const int step = int((audio.size() - size) / count);
    for (int c = 0; c < count; ++c) {
        for (int i = 0; i < size; ++i)
            in[i] = audio[c * step + i] * window[i];
        fftwf_execute(plan);
        std::vector<float> s(bins);
        for (int k = 0; k < bins; ++k)
            s[k] = float(2.0 * std::hypot(out[k][0], out[k][1]) / sum);
        result.push_back(std::move(s));
    }
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    return result;
}

// The bare drawing: the same dots, computed the same way, straight into an image.
struct BareRing {
    int n, first_bin;
    double R, S, A, D, T;
    QColor pen, brush;
};

void bare_frame(QImage& image, const float* spectrum, const MainWindow& w, double scale = 1.0)
{
    const BareRing rings[] = {
        {int(w.high_ring.size()), w.high_first_bin, w.high_circle_radius, w.high_segments_radius_min, w.high_amplifier,
         w.high_segments_radius_amplifier, w.high_treshold, w.high_pen_color, w.high_brush_color},
        {int(w.guitar_ring.size()), w.guitar_first_bin, w.guitar_circle_radius, w.guitar_segments_radius_min,
         w.guitar_amplifier, w.guitar_segments_radius_amplifier, w.guitar_treshold, w.guitar_pen_color,
         w.guitar_brush_color},
        {int(w.bass_ring.size()), 0, w.bass_circle_radius, w.bass_segments_radius_min, w.bass_amplifier,
         w.bass_segments_radius_amplifier, w.bass_treshold, w.bass_pen_color, w.bass_brush_color},
    };
    const float k = spectrum[w.kick_segment];
    const bool kick = k > w.kick_treshold;
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(253, 253, 253, 255));
    p.translate(image.width() / 2.0, image.height() / 2.0);
    if (scale != 1.0)
        p.scale(scale, scale);
    for (int b = 0; b < 3; ++b) {
        const BareRing& ring = rings[b];
        // The pen the frame gives the items, so both draw the same lines.
        QPen pen = w.bass_ring.first()->pen();
        pen.setColor(ring.pen);
        p.setPen(pen);
        p.setBrush(QBrush(ring.brush));
        for (int j = 0; j < ring.n; ++j) {
            const float v = spectrum[ring.first_bin + j];
            const float angle = float(double(j) / ring.n * 360 * (w.pi / 180));
            double r = ring.R, s = ring.S;
            if (b == 2 && kick) {
                r = float((v * ring.A + 1) * ring.R * (k * w.kick_amplifier + 1));
                s = (v * ring.D + 1) * ring.S;
            } else if (v > ring.T) {
                r = float((v * ring.A + 1) * ring.R);
                s = (v * ring.D + 1) * ring.S;
            }
            p.drawEllipse(QRectF(r * std::sin(angle) - s, r * std::cos(angle) - s, 2 * s, 2 * s));
        }
    }
}

using Clock = std::chrono::steady_clock;

double median(const std::vector<double>& v)
{
    return bench::spread(v).median;
}

// Round-by-round ratios: their median and their lowest and highest.
std::string ratio(const std::vector<double>& a, const std::vector<double>& b)
{
    std::vector<double> r;
    for (size_t i = 0; i < a.size(); ++i)
        r.push_back(a[i] / b[i]);
    const bench::Spread s = bench::spread(r);
    char text[96];
    std::snprintf(text, sizeof text, "%.2f (rounds %.2f to %.2f)", s.median, s.low, s.high);
    return text;
}

// Waits until the X server has handled every request sent so far; false when
// the program does not run on X.
bool x_round_trip()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;

    const auto song = spectra(music(8.0), 200);

    MainWindow w;
    w.animation_timer->stop();
    QGraphicsView* view = w.ui->graphicsView;

    int index = 0;
    auto next_spectrum = [&]() -> const float* { return song[index++ % song.size()].data(); };
    auto time = [&](auto&& work) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            work();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
    };

    // From here on the scene is drawn one unit a pixel, as the bare painter
    // draws it, whatever size the view is given.
    view->viewport()->removeEventFilter(&w);
    view->setTransform(QTransform());
    // The view alone, at the window's size: its viewport is what the repaint draws.
    view->setParent(nullptr);
    view->setFrameShape(QFrame::NoFrame);
    view->resize(width, height);
    QImage scene_image(width, height, QImage::Format_ARGB32_Premultiplied);
    QImage bare_image(width, height, QImage::Format_ARGB32_Premultiplied);

    // The event loop's share of a frame: the scene's deferred bookkeeping of
    // the items that moved runs before the repaint.
    auto scene_frame = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
        QCoreApplication::processEvents();
        view->viewport()->render(&scene_image);
    };
    auto slot_only = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
    };
    auto slot_and_events = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
        QCoreApplication::processEvents();
    };
    auto render_only = [&]() { view->viewport()->render(&scene_image); };
    auto scene_render = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
        QCoreApplication::processEvents();
        QPainter p(&scene_image);
        p.setRenderHints(QPainter::Antialiasing);
        w.scene->render(&p, QRectF(0, 0, width, height), QRectF(-width / 2.0, -height / 2.0, width, height));
    };
    auto bare = [&]() { bare_frame(bare_image, next_spectrum(), w); };
    // The same picture through QGraphicsView::render, without the widget's
    // paint-event path; and the paint event itself, on a shown view, as the
    // backing store delivers it.
    auto view_render = [&]() {
        QPainter p(&scene_image);
        view->render(&p);
    };
    auto shown_repaint = [&]() { view->viewport()->repaint(); };
    // A shown window as the timer drives it: the slot, then the event loop
    // paints what changed and hands it to the window system. Playing, the
    // spectrum changes every frame; still, it does not.
    auto shown_playing = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
        QCoreApplication::processEvents();
        x_round_trip();
    };
    auto shown_still = [&]() {
        w.draw_animation();
        QCoreApplication::processEvents();
        x_round_trip();
    };
    // Still, but the frame-rate text changes on every frame (timer jitter
    // makes it change on about a third of the window's frames): clock steps
    // of 20 and 21 ms show 50 and 47 in turn.
    qint64 fake_clock = 0;
    auto shown_still_new_rate = [&]() {
        fake_clock += fake_clock % 41 == 0 ? 20 : 21;
        w.draw_animation();
        QCoreApplication::processEvents();
        x_round_trip();
    };
    // Delivery alone: the whole viewport, already painted, handed to the
    // window system again and, on X, handled by the server.
    auto delivery = [&]() {
        const QRect area(view->viewport()->mapTo(view->window(), QPoint()), view->viewport()->size());
        view->backingStore()->flush(QRegion(area), view->window()->windowHandle());
        x_round_trip();
    };

    // Warm up caches and glyphs, then interleave rounds so drift hits both alike.
    time(scene_frame);
    time(bare);
    std::vector<double> scene_us, bare_us, slot_us, events_us, render_us, scene_render_us;
    for (int round = 0; round < 7; ++round) {
        scene_us.push_back(time(scene_frame));
        bare_us.push_back(time(bare));
        slot_us.push_back(time(slot_only));
        events_us.push_back(time(slot_and_events));
        render_us.push_back(time(render_only));
        scene_render_us.push_back(time(scene_render));
    }
    std::vector<double> view_render_us, shown_repaint_us, playing_us, still_us, new_rate_us, delivery_us, bare2_us;
    for (int round = 0; round < 7; ++round)
        view_render_us.push_back(time(view_render));
    view->show();
    QCoreApplication::processEvents();
    const bool on_x = x_round_trip();
    time(shown_playing);
    for (int round = 0; round < 7; ++round) {
        shown_repaint_us.push_back(time(shown_repaint));
        playing_us.push_back(time(shown_playing));
        still_us.push_back(time(shown_still));
        const auto real_clock = w.read_frame_clock;
        w.read_frame_clock = [&]() { return fake_clock; };
        new_rate_us.push_back(time(shown_still_new_rate));
        w.read_frame_clock = real_clock;
        delivery_us.push_back(time(delivery));
        bare2_us.push_back(time(bare));
    }
    // Paced as the timer paces the window, 20 ms apart: each frame starts
    // with cold caches, as it does in the running program, and costs several
    // times what it does back to back. Measured in processor time of this
    // thread, which waits for nothing here but the X server's replies.
    auto paced = [&](auto&& work, int count) {
        auto next = Clock::now();
        double cpu = 0;
        for (int i = 0; i < count; ++i) {
            next += std::chrono::milliseconds(20);
            std::this_thread::sleep_until(next);
            timespec a{}, b{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
            work();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
            cpu += double(b.tv_sec - a.tv_sec) * 1e6 + double(b.tv_nsec - a.tv_nsec) / 1e3;
        }
        return cpu / count;
    };
    std::vector<double> paced_playing_us, paced_still_us, paced_new_rate_us;
    const int paced_frames = std::max(10, frames / 5);
    {
        const auto real_clock = w.read_frame_clock;
        w.read_frame_clock = [&]() { return fake_clock; };
        for (int round = 0; round < 5; ++round) {
            paced_playing_us.push_back(paced(shown_playing, paced_frames));
            paced_still_us.push_back(paced(shown_still, paced_frames));
            paced_new_rate_us.push_back(paced(shown_still_new_rate, paced_frames));
        }
        w.read_frame_clock = real_clock;
    }
    view->hide();

    // Full screen at 1920 x 1080: the window's view scales the scene to its
    // viewport; the bare painter draws the same dots at the same scale into an
    // image of the viewport's size.
    w.ui->gridLayout->addWidget(view, 0, 0, 1, 2);
    view->viewport()->installEventFilter(&w);
    view->show();
    w.resize(1920, 1080);
    w.show();
    QCoreApplication::processEvents();
    const QSize full_room = view->viewport()->size();
    const double full_scale = view->transform().m11();
    QImage full_image(full_room, QImage::Format_ARGB32_Premultiplied);
    QImage full_bare_image(full_room, QImage::Format_ARGB32_Premultiplied);
    auto full_frame = [&]() {
        std::copy_n(next_spectrum(), bins, w.spectrum);
        w.draw_animation();
        QCoreApplication::processEvents();
        view->viewport()->render(&full_image);
    };
    auto full_bare = [&]() { bare_frame(full_bare_image, next_spectrum(), w, full_scale); };
    time(full_frame);
    time(full_bare);
    std::vector<double> full_us, full_bare_us;
    for (int round = 0; round < 7; ++round) {
        full_us.push_back(time(full_frame));
        full_bare_us.push_back(time(full_bare));
    }
    w.hide();
    const double s = median(scene_us), b = median(bare_us);
    std::printf("frame_us=%.1f  (slot alone %.1f, slot + event loop %.1f, viewport repaint alone %.1f)\n", s,
                median(slot_us), median(events_us), median(render_us));
    std::printf("frame_via_scene_render_us=%.1f  (slot + QGraphicsScene::render, no view)\n", median(scene_render_us));
    std::printf("bare_painter_us=%.1f\n", b);
    std::printf("ratio_frame_to_bare=%s  (target <= 0.50)\n", ratio(scene_us, bare_us).c_str());
    std::printf("ratio_scene_render_to_bare=%s\n", ratio(scene_render_us, bare_us).c_str());
    std::printf("view_render_us=%.1f  ratio_view_render_to_bare=%s  (same picture, QGraphicsView::render)\n",
                median(view_render_us), ratio(view_render_us, bare_us).c_str());
    std::printf("shown_view_repaint_us=%.1f  (whole paint event through the backing store)\n",
                median(shown_repaint_us));
    std::printf("shown_frame_playing_us=%.1f  ratio_to_bare=%s  (slot + partial repaint + delivery%s)\n",
                median(playing_us), ratio(playing_us, bare2_us).c_str(), on_x ? " to X" : "");
    std::printf("shown_frame_still_us=%.1f  ratio_to_bare=%s  (nothing moved)\n", median(still_us),
                ratio(still_us, bare2_us).c_str());
    std::printf("shown_frame_still_new_rate_us=%.1f  ratio_to_bare=%s  (nothing moved, the frame-rate text changed)\n",
                median(new_rate_us), ratio(new_rate_us, bare2_us).c_str());
    std::printf("paced_cpu_us: playing %.1f, still %.1f, still with a new rate %.1f  (frames 20 ms apart, "
                "processor time of the drawing thread, %d frames x 5 rounds)\n",
                median(paced_playing_us), median(paced_still_us), median(paced_new_rate_us), paced_frames);
    if (on_x)
        std::printf("x_delivery_us=%.1f  ratio_to_bare=%s  (whole viewport to the X server and back)\n",
                    median(delivery_us), ratio(delivery_us, bare2_us).c_str());
    else
        std::printf("x_delivery: not measured (run on X: bench/frame_in_x.sh)\n");
    std::printf("full_screen_frame_us=%.1f  bare_painter_scaled_us=%.1f  ratio_full_screen_to_bare=%s  "
                "(1920x1080 window, viewport %dx%d, scale %.3f)\n",
                median(full_us), median(full_bare_us), ratio(full_us, full_bare_us).c_str(), full_room.width(),
                full_room.height(), full_scale);
    std::printf("items_per_frame=%d  frames_per_round=%d  image=%dx%d antialiased\n",
                int(w.bass_ring.size() + w.guitar_ring.size() + w.high_ring.size()), frames, width, height);

    FMOD_System_Release(w.system);
    return 0;
}
