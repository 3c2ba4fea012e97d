#include "settings/placement.h"

#include <QScreen>
#include <QWidget>

#include <initializer_list>

namespace {

const int gap = 10;

// Length of [a, a + a_length) that lies inside [b, b + b_length).
int covered_length(int a, int a_length, int b, int b_length)
{
    return qMax(0, qMin(a + a_length, b + b_length) - qMax(a, b));
}

// Of the starts in `candidates`, each first clamped to [low, high], the one
// whose span of `length` covers least of the kept span; the earlier on a tie.
int least_covering(std::initializer_list<int> candidates, int low, int high, int length, int keep, int keep_length)
{
    int best = 0;
    int least = -1;
    for (int at : candidates) {
        at = qBound(low, at, qMax(low, high));
        const int covered = covered_length(at, length, keep, keep_length);
        if (least < 0 || covered < least) {
            least = covered;
            best = at;
        }
    }
    return best;
}

// The bounds of the settings window's top left that keep it wholly on screen.
struct Bounds {
    int left_most, right_most, top_most, bottom_most;

    Bounds(const QRect& area, const QSize& size)
        : left_most(area.left()), right_most(area.right() + 1 - size.width()), top_most(area.top()),
          bottom_most(area.bottom() + 1 - size.height())
    {}
    int x(int x) const { return qBound(left_most, x, qMax(left_most, right_most)); }
    int y(int y) const { return qBound(top_most, y, qMax(top_most, bottom_most)); }
};

// Room for both: side by side, top edges level, right then left; where the
// main window stands so that neither side has room, the pair moves to share
// the width.
Placement side_by_side(const PlacementInput& in, const Bounds& on)
{
    Placement out;
    const QRect& main = in.main;
    int x = main.right() + 1 + gap;
    if (x > on.right_most) {
        const int left = main.left() - gap - in.size.width();
        if (left >= on.left_most) {
            x = left;
        } else {
            int main_left = main.left();
            if (in.main_movable) {
                const int both = main.width() + gap + in.size.width();
                main_left = in.area.left() + (in.area.width() - both) / 2;
                out.main_moves = true;
                out.main_left = main_left;
            }
            x = on.x(main_left + main.width() + gap);
        }
    }
    out.settings = QPoint(x, on.y(main.top()));
    return out;
}

// No room for both: the place on screen that covers least of the kept part.
// The area covered is the product of its width and height, so each axis is
// chosen on its own: beside (or right of the view) first, then below.
qint64 least_covered(const PlacementInput& in, const Bounds& on, const QRect& main, const QRect& shown, QPoint& at)
{
    const QSize& size = in.size;
    at.setX(least_covering({main.right() + 1 + gap, shown.right() + 1, on.right_most, main.left() - gap - size.width(),
                            shown.left() - size.width(), on.left_most},
                           on.left_most, on.right_most, size.width(), shown.left(), shown.width()));
    const int across = covered_length(at.x(), size.width(), shown.left(), shown.width());
    at.setY(across == 0 ? on.y(main.top())
                        : least_covering(
                            {main.top(), shown.bottom() + 1, on.bottom_most, shown.top() - size.height(), on.top_most},
                            on.top_most, on.bottom_most, size.height(), shown.top(), shown.height()));
    // Below or above the view, the left edges level.
    if (across > 0 && covered_length(at.y(), size.height(), shown.top(), shown.height()) == 0)
        at.setX(on.x(main.left()));
    const QRect covered = QRect(at, size).intersected(shown);
    return covered.isEmpty() ? qint64(0) : qint64(covered.width()) * covered.height();
}

}

Placement place_settings(const PlacementInput& in)
{
    const Bounds on(in.area, in.size);
    if (in.main.width() + gap + in.size.width() <= in.area.width())
        return side_by_side(in, on);

    Placement out;
    const qint64 covered_here = least_covered(in, on, in.main, in.keep, out.settings);
    // The main window at the screen's left edge leaves the most of the width
    // beside it: the settings window then covers least of the view.
    if (covered_here > 0 && in.main_movable && in.main.left() != in.area.left()) {
        const int shift = in.area.left() - in.main.left();
        QPoint moved_at;
        if (least_covered(in, on, in.main.translated(shift, 0), in.keep.translated(shift, 0), moved_at)
            < covered_here) {
            out.main_moves = true;
            out.main_left = in.area.left();
            out.settings = moved_at;
        }
    }
    return out;
}

QRect fit_on_screen(const QRect& frame, const QRect& area)
{
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    fitted.moveLeft(qBound(area.left(), fitted.left(), area.right() + 1 - fitted.width()));
    fitted.moveTop(qBound(area.top(), fitted.top(), area.bottom() + 1 - fitted.height()));
    return fitted;
}

void keep_on_screen(QWidget* window)
{
    const QScreen* screen = window->screen();
    if (!screen || (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect frame = window->frameGeometry();
    const QRect fitted = fit_on_screen(frame, screen->availableGeometry());
    if (fitted == frame)
        return;
    window->resize(window->size() - (frame.size() - fitted.size()));
    window->move(fitted.topLeft());
}
