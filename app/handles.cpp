#include "app/mainwindow.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsSceneMouseEvent>

#include <cmath>

namespace {

// The three fields one handle edits, and what the pointer's step is divided
// by for its amplifier.
struct HandleFields {
    QGraphicsEllipseItem* handle;
    double& circle_radius;
    double& segments_radius_min;
    double& amplifier;
    double amplifier_divisor;
};

double distance(double x1, double y1, double x2, double y2)
{
    const double dx = x1 - x2;
    const double dy = y1 - y2;
    return std::sqrt(dx * dx + dy * dy);
}

// The slots are public and reachable through the meta-object, where nothing
// guarantees an event: without one there is no position to act on.
void record_point(MainWindow& w, QGraphicsSceneMouseEvent* e)
{
    if (!e)
        return;
    const QPointF last = e->lastScenePos();
    w.drag_x = last.x();
    w.drag_y = last.y();
}

// Inward and outward are judged by whether the step went towards or away from
// the handle, read the other way round once the pointer is no farther from
// the centre than the handle. The handle only follows at the next frame, so
// the reference point is where the last frame put it: 5 units right of and
// below the handle's corner, not its centre (10); the in and out decisions
// depend on that exact point.
void edit_move(MainWindow& w, QGraphicsSceneMouseEvent* e, const HandleFields& f)
{
    if (!e)
        return;
    const QPointF last = e->lastScenePos();
    const QPointF handle_pos = f.handle->pos();
    const double ax = w.drag_x, ay = w.drag_y;
    const double lx = last.x(), ly = last.y();
    const double qx = handle_pos.x() + 5.0, qy = handle_pos.y() + 5.0;

    const double d = distance(ax, ay, lx, ly);
    const double a = distance(ax, ay, qx, qy);
    const double b = distance(lx, ly, qx, qy);
    const double p = distance(lx, ly, 0.0, 0.0);
    const double h = distance(qx, qy, 0.0, 0.0);

    if (w.edit_mode) {
        const Qt::MouseButtons buttons = e->buttons();
        double* field = nullptr;
        double step = d;
        bool floored = true;
        if (buttons == Qt::RightButton) {
            field = &f.segments_radius_min;
        } else if (buttons == Qt::LeftButton) {
            field = &f.circle_radius;
        } else if (buttons == Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)) {
            field = &f.amplifier;
            step = d / f.amplifier_divisor;
            floored = false;
        }
        if (field) {
            if (d > 0.0) {
                const bool outside = p > h;
                if (a > b)
                    *field += outside ? -step : step;
                else if (b > a)
                    *field += outside ? step : -step;
            }
            if (floored && *field < 0.5)
                *field = 0.5;
            w.show_parameters_in_settings();
        }
    }

    w.drag_x = lx;
    w.drag_y = ly;
}

}

void MainWindow::interaction_menu_edit_move1(QGraphicsSceneMouseEvent* e)
{
    edit_move(*this, e, {bass_handle, bass_circle_radius, bass_segments_radius_min, bass_amplifier, 10.0});
}

void MainWindow::interaction_menu_edit_move2(QGraphicsSceneMouseEvent* e)
{
    edit_move(*this, e, {guitar_handle, guitar_circle_radius, guitar_segments_radius_min, guitar_amplifier, 10.0});
}

// The high amplifier's values run ten times larger than the other two
// bands', so its step is the pointer's step undivided.
void MainWindow::interaction_menu_edit_move3(QGraphicsSceneMouseEvent* e)
{
    edit_move(*this, e, {high_handle, high_circle_radius, high_segments_radius_min, high_amplifier, 1.0});
}

void MainWindow::interaction_menu_edit_press1(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
void MainWindow::interaction_menu_edit_press2(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
void MainWindow::interaction_menu_edit_press3(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
void MainWindow::interaction_menu_edit_release1(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
void MainWindow::interaction_menu_edit_release2(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
void MainWindow::interaction_menu_edit_release3(QGraphicsSceneMouseEvent* e)
{
    record_point(*this, e);
}
