#include "render/framedrawer.h"

#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QPainter>
#include <QSettings>

#include <algorithm>

#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "render/render.h"

FrameDrawer::FrameDrawer(const RenderJob& job)
    : window_(std::make_unique<MainWindow>(nullptr, MainWindow::Start::offline)), fps_(job.fps)
{
    MainWindow& w = *window_;
    // Only the picture: the window's controls (the menu square and the
    // frame-rate text in it) stay out of the video. Every frame reads the
    // same clock, so the hidden text is never laid out again.
    w.read_frame_clock = [] { return qint64(0); };
    w.fps_text->setVisible(false);
    w.edit_button->setVisible(false);
    // Onsets and the release follow the music's time: the frame's.
    w.read_picture_clock = [this] { return double(frames_drawn_) * 1000.0 / fps_; };
    if (!job.settings.isEmpty()) {
        const Result<> read = read_visual_settings(w, job.settings);
        if (!read) {
            error_ = read.error();
            return;
        }
    } else {
        const QSettings stored(QSettings::IniFormat, QSettings::UserScope, "Velora", "Velora");
        load_visual_settings(w, stored);
    }
    choose_preset(w, job.preset);
    choose_colour_preset(w, job.colors);
}

FrameDrawer::~FrameDrawer() = default;

int FrameDrawer::spectrum_size() const
{
    return window_->spectrum_size;
}

int FrameDrawer::onset_values() const
{
    return window_->look.onset_kick() ? int(window_->motion.onset_spectrum.size()) : 0;
}

bool FrameDrawer::needs_frame_order() const
{
    return window_->look.onset_kick() || window_->look.smoothed() || window_->look.adaptive();
}

void FrameDrawer::set_sample_rate(int rate)
{
    window_->motion.sample_rate = rate;
}

void FrameDrawer::draw(const float* spectrum, QImage& image)
{
    MainWindow& w = *window_;
    std::copy(spectrum, spectrum + w.spectrum_size, w.spectrum);
    std::copy(spectrum + w.spectrum_size, spectrum + w.spectrum_size + onset_values(), w.motion.onset_spectrum.data());
    w.draw_animation();
    ++frames_drawn_;
    // The scene fitted to the picture, keeping its aspect, as the full-screen
    // view shows it; the margins in the background colour.
    image.fill(w.scene->backgroundBrush().color());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // (QGraphicsScene::render keeps the aspect but aligns to the top left.)
    const QRectF source = w.scene->sceneRect();
    const double scale = std::min(image.width() / source.width(), image.height() / source.height());
    const QSizeF fitted = source.size() * scale;
    const QRectF target(QPointF((image.width() - fitted.width()) / 2, (image.height() - fitted.height()) / 2), fitted);
    w.scene->render(&painter, target, source, Qt::IgnoreAspectRatio);
}
