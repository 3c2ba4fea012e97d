#ifndef VELORA_SETTINGS_PLACEMENT_H
#define VELORA_SETTINGS_PLACEMENT_H

#include <QRect>

// Where windows go, as pure functions of rectangles: every rectangle is a
// frame (or the screen's available area) in global coordinates, so that the
// rules can be checked without a window manager.

// What the settings window is placed against.
struct PlacementInput {
    QRect area;        // the screen's available area
    QRect main;        // the main window's frame
    QRect keep;        // the part of the main window that should stay visible (its view)
    QSize size;        // the settings window's frame size
    bool main_movable; // false while the main window is maximised or full screen
};

struct Placement {
    QPoint settings;         // the settings window frame's top left
    bool main_moves = false; // whether the main window moves, sideways only,
    int main_left = 0;       // to this left edge
};

// Beside the main window's frame and wholly on screen. Where the screen is
// wide enough for both they stand side by side, top edges level: to the
// right, else the left, else the main window moves so that the pair shares
// the width. Where it is not, the settings window goes where it covers least
// of `keep`, the main window moved to the screen's left edge if that uncovers
// more of it.
Placement place_settings(const PlacementInput& input);

// A window's frame at most as large as the area and wholly on it, moved as
// little as it can be.
QRect fit_on_screen(const QRect& frame, const QRect& area);

class QWidget;

// Applies fit_on_screen to a top-level window and its screen's available
// area, unless the window manager sizes it (maximised, full screen). The
// frame is the one the window has now: before a window manager has framed
// the window, only its own area fits.
void keep_on_screen(QWidget* window);

#endif
