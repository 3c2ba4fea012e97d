// One animation frame: spectrum fetch, the three rings, the edit handles and
// peak markers, the frame-rate text and the one repaint it asks of the view.
#include "app/mainwindow.h"
#include "sound/engine_report.h"
#include "visual/knee.h"

#include <QBrush>
#include <QGraphicsEllipseItem>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPen>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "app/mainwindowform.h"

namespace {

// What one ring reads from the parameter record for a frame.
struct Band {
    QList<QGraphicsEllipseItem*>& ring;
    qint64 first_bin;
    double circle_radius;
    double dot_radius;
    double ring_amplifier;
    double dot_amplifier;
    double treshold;
    double gain; // of the adaptive loudness; 1 as recorded
    double& peak;
    const QColor& pen_color;
    const QColor& brush_color;
};

// A bin outside the array is never read: it counts as silence. The record's
// bins are set from outside (settings, meta-object), so they cannot be trusted.
float spectrum_value(const float* spectrum, int size, qint64 bin)
{
    if (bin < 0 || bin >= size)
        return 0.0f;
    return spectrum[bin];
}

// A pen from a colour alone: zero width, cosmetic, a one-pixel line on our
// unscaled view. Qt 6 makes QPen(colour) one unit wide, which draws the same
// line but makes each ellipse's bounding rect a stroke of its path,
// recomputed on every move: 700 strokes a frame.
QPen outline_pen(const QColor& color)
{
    QPen pen(color);
    pen.setWidth(0);
    return pen;
}

// The scene area of a dot: the rings, handles and markers are top-level
// items that are never transformed, so it is their bounding rect at their
// position. sceneBoundingRect() gives the same, but first brings the scene
// transform up to date, which every move makes stale.
QRectF scene_area(const QGraphicsEllipseItem* item)
{
    Q_ASSERT(!item->parentItem() && item->transform().isIdentity());
    return item->boundingRect().translated(item->pos());
}

// Each setter of an item invalidates its cached geometry and marks it for
// repainting, even when the value is the one it already has for some of them:
// a dot that did not move is left alone, so a still picture repaints nothing.
// restyle false: the item already has this pen and brush. Reading them back
// to compare costs two copies and was a third of placing a dot.
// Returns the scene area to repaint: where the dot was and where it is now,
// none when it was left alone.
QRectF place_dot(QGraphicsEllipseItem* item, const QPen& pen, const QBrush& brush, double r, float angle, double s,
                 bool restyle = true)
{
    const bool new_pen = restyle && item->pen() != pen;
    const bool new_brush = restyle && item->brush() != brush;
    const QRectF rect(0.0, 0.0, 2.0 * s, 2.0 * s);
    const QPointF pos(r * std::sin(angle) - s, r * std::cos(angle) - s);
    if (!new_pen && !new_brush && item->rect() == rect && item->pos() == pos)
        return QRectF();
    const QRectF before = scene_area(item);
    if (new_pen)
        item->setPen(pen);
    if (new_brush)
        item->setBrush(brush);
    if (item->rect() != rect)
        item->setRect(rect);
    if (item->pos() != pos)
        item->setPos(pos);
    return before | scene_area(item);
}

// The scene area to repaint for the change, none when there is none.
QRectF set_opacity(QGraphicsItem* item, qreal opacity)
{
    if (item->opacity() == opacity)
        return QRectF();
    item->setOpacity(opacity);
    return item->sceneBoundingRect();
}

// The largest value the ring shows in this frame: a value at or under the
// threshold leaves its dot at rest, unless the kick swells the whole ring.
double largest_shown(const Band& band, const float* spectrum, int size, bool kick)
{
    double largest = 0.0;
    for (qsizetype j = 0; j < band.ring.size(); ++j) {
        const double v = spectrum_value(spectrum, size, band.first_bin + j) * band.gain;
        if (kick || v > band.treshold)
            largest = std::max(largest, v);
    }
    return largest;
}

// kick_factor is 0 when there is no kick; otherwise every segment of the ring
// swells by it, whatever its own value.
// reach: how far from the centre the dots may go (visual/knee.h); 0 for
// no limit.
// restyle false: the ring's colours are the ones its dots were given last.
// Returns the scene area of the dots it moved, before and after.
QRectF update_ring(const Band& band, const float* spectrum, int size, float pi, bool kick, double kick_factor,
                   double reach, bool restyle)
{
    QRectF changed;
    const int n = int(band.ring.size());
    if (n == 0)
        return changed;
    double share = 1.0;
    if (reach > 0.0) {
        const RingReach shape{band.circle_radius,
                              band.dot_radius,
                              band.ring_amplifier,
                              band.dot_amplifier,
                              largest_shown(band, spectrum, size, kick),
                              kick ? kick_factor : 1.0};
        share = knee_share(shape, reach);
        if (kick)
            kick_factor = 1.0 + (kick_factor - 1.0) * share;
    }
    // One pen and brush per ring, made only when the colours change: every
    // segment gets the same ones, and unchanged dots never read them.
    const QPen pen = restyle ? outline_pen(band.pen_color) : QPen();
    const QBrush brush = restyle ? QBrush(band.brush_color, Qt::SolidPattern) : QBrush();
    for (int j = 0; j < n; ++j) {
        const float measured = float(spectrum_value(spectrum, size, band.first_bin + j) * band.gain);
        if (!(band.peak > measured))
            band.peak = measured;
        const float v = float(measured * share);

        const float angle = float(double(j) / n * 360 * (pi / 180));

        float r;
        double s;
        if (kick) {
            r = float((v * band.ring_amplifier + 1) * band.circle_radius * kick_factor);
            s = (v * band.dot_amplifier + 1) * band.dot_radius;
        } else if (measured > band.treshold) {
            r = float((v * band.ring_amplifier + 1) * band.circle_radius);
            s = (v * band.dot_amplifier + 1) * band.dot_radius;
        } else {
            r = float(band.circle_radius);
            s = band.dot_radius;
        }
        changed |= place_dot(band.ring[j], pen, brush, r, angle, s, restyle);
    }
    return changed;
}

QRectF place_handle_and_marker(QGraphicsEllipseItem* handle, QGraphicsEllipseItem* marker, const Band& band,
                               float angle, const QColor& handle_fill, const QColor& handle_outline)
{
    QRectF changed = place_dot(handle, outline_pen(handle_outline), QBrush(handle_fill, Qt::SolidPattern),
                               band.circle_radius, angle, 10.0);
    const double r = (band.peak * band.ring_amplifier + 1) * band.circle_radius;
    const double s = (band.peak * band.dot_amplifier + 1) * band.dot_radius;
    changed |= place_dot(marker, outline_pen(handle_fill), QBrush(handle_outline, Qt::SolidPattern), r, angle, s);
    return changed;
}

}

namespace {

// The six ring colours as the look shows them, in the order DotInputs keeps them.
std::array<QColor, 6> ring_colors(const MainWindow& w)
{
    std::array<QColor, 6> colors{w.bass_pen_color,     w.bass_brush_color, w.guitar_pen_color,
                                 w.guitar_brush_color, w.high_pen_color,   w.high_brush_color};
    if (w.look.dark()) {
        for (QColor& color : colors)
            color = on_dark_background(color);
    }
    return colors;
}

AdaptiveLevel::Bands ring_bands(const MainWindow& w)
{
    return {{{0, w.bass_segments}, {w.guitar_first_bin, w.guitar_segments}, {w.high_first_bin, w.high_segments}}};
}

// Each ring's gain, in the order of ring_bands: the adaptive loudness's, or 1.
std::array<double, AdaptiveLevel::rings> ring_gains(const MainWindow& w)
{
    std::array<double, AdaptiveLevel::rings> gains{1.0, 1.0, 1.0};
    if (w.look.adaptive()) {
        for (int r = 0; r < AdaptiveLevel::rings; ++r)
            gains[size_t(r)] = w.level.gain(r);
    }
    return gains;
}

double kick_gain(const MainWindow& w)
{
    return w.look.adaptive() ? w.level.bin_gain(w.kick_segment) : 1.0;
}

// How far from the centre the dots may go without leaving the scene: the
// rings are centred on its origin. 0 (no limit) as recorded.
double dot_reach(const MainWindow& w)
{
    if (!w.look.adaptive())
        return 0.0;
    const QRectF rect = w.scene->sceneRect();
    return std::min({-rect.left(), rect.right(), -rect.top(), rect.bottom()});
}

}

void MainWindow::draw_animation()
{
    frame_tick_ms = read_frame_clock();
    if (playing && !paused) {
        FMOD_BOOL is_playing = false;
        result = FMOD_Channel_IsPlaying(channel, &is_playing);
        if (result != FMOD_OK) {
            // Repeats every frame until the transport changes the flags, so
            // it writes the status only, no debug line.
            show_engine_error(IsPlayingInFrameCall, "during spectrum array retrieving...");
        } else if (is_playing) {
            follow_channel_song();
            const int lead = spectrum_lead();
            FMOD_Channel_GetSpectrumOffset(channel, lead, FMOD_TIMEUNIT_PCM, spectrum, spectrum_size, 0,
                                           FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
            // The onsets' own short spectrum: its 46 ms window rises within a
            // frame of a kick, where the rings' 186 ms one sees it coming.
            // Its bands are in Hz: the output rate tells where they lie.
            if (look.onset_kick()) {
                FMOD_Channel_GetSpectrumOffset(channel, lead, FMOD_TIMEUNIT_PCM, motion.onset_spectrum.data(),
                                               int(motion.onset_spectrum.size()), 0,
                                               FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
                FMOD_System_GetOutputFormat(system, &motion.sample_rate, nullptr, nullptr);
            }
        } else if (listening) {
            capture_ended();
        } else {
            song_finished();
        }
    } else if (listening && paused) {
        // A device lost while paused is lost all the same: said now, L then
        // listens again at once instead of first leaving a dead capture.
        FMOD_BOOL is_playing = false;
        if (FMOD_Channel_IsPlaying(channel, &is_playing) == FMOD_OK && !is_playing)
            capture_ended();
    }

    const double picture_time = read_picture_clock();
    if (look.adaptive())
        level.step(spectrum, spectrum_size, ring_bands(*this), picture_time);
    // Kick: Treshold applies to the kick bin as the rings read it.
    motion.step(look, spectrum, spectrum_size, kick_segment, kick_treshold / kick_gain(*this), picture_time);

    QRectF changed = std::exchange(changed_outside_frame, QRectF());
    // Paused, stopped or idle, the spectrum and the parameters stay the same
    // from frame to frame, and so would every dot.
    if (!placed_dots.same_as(*this)) {
        still_frames = 0;
        if (scene->itemIndexMethod() != QGraphicsScene::NoIndex)
            scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        changed |= place_dots();
        // Taken after the frame: the peaks it raised are part of what it placed.
        placed_dots.take(*this);
    } else if (still_frames < still_frames_before_index && ++still_frames == still_frames_before_index
               && scene->thread() == QThread::currentThread()) {
        // A still picture repaints only where the frame-rate text changed,
        // yet without an index the view visits every item to find the few
        // under it. So the scene is indexed once the picture has been still
        // for half a second, and the index dropped before the dots move
        // again; bench/frame_in_x.sh times that still frame. The index is a
        // child object of the scene, so only the scene's thread builds it:
        // the render draws from threads of its own and repaints no view.
        scene->setItemIndexMethod(QGraphicsScene::BspTreeIndex);
    }

    frame_time = int(read_frame_clock());
    // Two frames on the same clock reading have no rate: keep the last one shown.
    // The readings are ints and wrap after 2^31 ms (24.8 days); their step,
    // taken modulo 2^32, stays right across the wrap and cannot overflow.
    const quint32 step = quint32(frame_time) - quint32(last_frame_time);
    if (step != 0) {
        // Laying the text out again costs more than the rest of a still
        // frame; reading it back to compare would cost a string a frame.
        const quint32 rate = 1000 / step;
        if (rate != shown_frame_rate) {
            // Replacing the characters in place lays out only the one line,
            // where setPlainText() clears the document, restyles it and lays
            // it out anew. The text keeps the format it had.
            // Inside an edit block the cursor skips shaping the line for its
            // x after the selection and after the insertion: the text is laid
            // out once (bench/frame_in_x.sh times a frame whose text changed).
            changed |= fps_text->sceneBoundingRect();
            fps_cursor.beginEditBlock();
            fps_cursor.select(QTextCursor::Document);
            fps_cursor.insertText(QString::number(rate));
            fps_cursor.endEditBlock();
            shown_frame_rate = rate;
            changed |= fps_text->sceneBoundingRect();
        }
    }
    last_frame_time = frame_time;
    repaint_scene_area(changed);
}

void MainWindow::repaint_scene_area(const QRectF& changed)
{
    // The whole viewport once a frame would paint the same picture; the
    // bounding rectangle of what changed is on purpose: a still picture then
    // repaints only its frame-rate text, and moving rings a rectangle around
    // them. Each rectangle apart would cost more in region arithmetic and
    // clipped drawing than it saves.
    if (!repaints_view || changed.isEmpty())
        return;
    QGraphicsView* view = ui->graphicsView;
    // Widened for antialiasing, as the view widens the areas it exposes.
    view->viewport()->update(view->viewportTransform().mapRect(changed).toAlignedRect().adjusted(-2, -2, 2, 2));
}

void MainWindow::repaint_with_next_frame(const QGraphicsItem* item)
{
    changed_outside_frame |= item->sceneBoundingRect();
}

bool MainWindow::DotInputs::same_as(const MainWindow& w) const
{
    // Bitwise: a NaN in the spectrum compares equal to itself.
    return int(spectrum.size()) == w.spectrum_size
           && std::memcmp(spectrum.data(), w.motion.values(), spectrum.size() * sizeof(float)) == 0
           && kick == w.motion.kick() && kick_value == w.motion.kick_value() && edit_mode == w.edit_mode
           && colors == ring_colors(w) && gains == ring_gains(w) && reach == dot_reach(w)
           && parameters == read_visual_parameters(w);
}

void MainWindow::DotInputs::take(const MainWindow& w)
{
    spectrum.assign(w.motion.values(), w.motion.values() + w.spectrum_size);
    kick = w.motion.kick();
    kick_value = w.motion.kick_value();
    parameters = read_visual_parameters(w);
    colors = ring_colors(w);
    gains = ring_gains(w);
    reach = dot_reach(w);
    edit_mode = w.edit_mode;
}

QRectF MainWindow::place_dots()
{
    const QColor handle_fill(255, 0, 0, 190);
    const QColor handle_outline(255, 255, 255, 100);

    const std::array<QColor, 6> colors = ring_colors(*this);
    const std::array<double, AdaptiveLevel::rings> gains = ring_gains(*this);
    Band bass{bass_ring,          0,
              bass_circle_radius, bass_segments_radius_min,
              bass_amplifier,     bass_segments_radius_amplifier,
              bass_treshold,      gains[0],
              bass_peak,          colors[0],
              colors[1]};
    Band guitar{guitar_ring,
                guitar_first_bin,
                guitar_circle_radius,
                guitar_segments_radius_min,
                guitar_amplifier,
                guitar_segments_radius_amplifier,
                guitar_treshold,
                gains[1],
                guitar_peak,
                colors[2],
                colors[3]};
    Band high{high_ring,          high_first_bin,
              high_circle_radius, high_segments_radius_min,
              high_amplifier,     high_segments_radius_amplifier,
              high_treshold,      gains[2],
              high_peak,          colors[4],
              colors[5]};

    // The values as measured, or released; the kick bin above its threshold,
    // or a kick onset (visual/motion.h).
    const float* values = motion.values();
    const bool kick = motion.kick();
    // An onset's value does not follow the song's level already; only the
    // kick bin's needs the adaptive gain.
    const double kick_value = motion.kick_value() * (look.onset_kick() ? 1.0 : kick_gain(*this));
    const double reach = dot_reach(*this);
    // Before the first frame the colours held are invalid ones, so it restyles.
    const bool restyle = placed_dots.colors != colors;
    QRectF changed =
        update_ring(bass, values, spectrum_size, pi, kick, kick_value * kick_amplifier + 1, reach, restyle);
    changed |= update_ring(guitar, values, spectrum_size, pi, false, 0.0, reach, restyle);
    changed |= update_ring(high, values, spectrum_size, pi, false, 0.0, reach, restyle);

    QGraphicsEllipseItem* const handles[] = {bass_handle, guitar_handle, high_handle};
    QGraphicsEllipseItem* const markers[] = {bass_marker, guitar_marker, high_marker};
    if (!edit_mode) {
        for (QGraphicsEllipseItem* item : handles)
            changed |= set_opacity(item, 0.0);
        for (QGraphicsEllipseItem* item : markers)
            changed |= set_opacity(item, 0.0);
    } else {
        for (QGraphicsEllipseItem* item : handles)
            changed |= set_opacity(item, 0.8);
        for (QGraphicsEllipseItem* item : markers)
            changed |= set_opacity(item, 0.4);
        // The guitar and high angles are a hair short of 240 and 120 degrees.
        const Band* const bands[] = {&bass, &guitar, &high};
        const double degrees[] = {360.0, 239.976, 119.9988};
        for (int b = 0; b < 3; ++b) {
            const float angle = float((pi / 180) * degrees[b]);
            changed |= place_handle_and_marker(handles[b], markers[b], *bands[b], angle, handle_fill, handle_outline);
        }
    }
    return changed;
}
