#include "app/mainwindow.h"

#include <QBrush>
#include <QEvent>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPainter>
#include <QPen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/keys.h"
#include "app/mainwindowform.h"
#include "menu/buttonmarks.h"
#include "menu/qgraphicsitemtouch.h"
#include "settings/settings.h"
#include "visual/dotitem.h"

namespace {

const QColor dot_pen_color(0, 0, 0, 255);
const QColor dot_brush_color(0, 0, 0, 25);
const QColor button_pen_color(120, 120, 120, 255);

// A dot: a circle of diameter 4 whose top-left corner is at the item's position.
QGraphicsEllipseItem* add_dot(QGraphicsScene* scene)
{
    auto* dot = new DotItem(0, 0, 4, 4);
    dot->setPen(button_outline(dot_pen_color));
    dot->setBrush(QBrush(dot_brush_color));
    scene->addItem(dot);
    return dot;
}

// A hidden menu button at (x, y), with its overlay listening for hover.
QGraphicsRectItem* add_button(QGraphicsScene* scene, QGraphicsItemTouch*& touch, qreal x, qreal y, const QColor& color)
{
    QGraphicsRectItem* button = scene->addRect(0, 0, 35, 25, button_outline(button_pen_color), QBrush(color));
    touch = new QGraphicsItemTouch(button);
    touch->setParentPos(x, y);
    touch->setParentOpacity(0.0);
    touch->setAcceptHoverEvents(true);
    return button;
}

} // namespace

void MainWindow::compose_scene()
{
    QGraphicsView* view = ui->graphicsView;
    // The view never repaints on its own when items change: each frame asks
    // for the repaint of what changed (repaint_scene_area).
    view->setViewportUpdateMode(QGraphicsView::NoViewportUpdate);

    scene = new QGraphicsScene();
    // About 700 items move every frame; a BSP index would be rebuilt on each
    // move and cost more than the lookups it saves. The frame indexes the
    // scene only while the picture stands still.
    scene->setItemIndexMethod(QGraphicsScene::NoIndex);
    scene->setSceneRect(-400, -300, 800, 600);
    scene->setBackgroundBrush(QBrush(QColor(253, 253, 253, 255)));
    view->setScene(scene);
    view->setRenderHints(QPainter::Antialiasing);
    // Every item sets its own pen and brush before it draws: saving the
    // painter around each of the 700 items buys nothing. The exposed areas
    // stay widened for antialiasing, as the repaints are partial.
    view->setOptimizationFlags(QGraphicsView::DontSavePainterState);
    // The scene's background brush covers the whole viewport, so the widget's
    // own background fill underneath it would only be painted over.
    view->viewport()->setAutoFillBackground(false);
    view->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // The first window shows the scene at its own size, one unit a pixel: the
    // view asks for that much room once, and the window starts at the size
    // this gives. From then on the view scales the scene to the room it has.
    view->setMinimumSize(800 + 2 * view->frameWidth(), 600 + 2 * view->frameWidth());
    resize(minimumSizeHint());
    view->setMinimumSize(0, 0);
    view->viewport()->installEventFilter(this);

    fps_text = scene->addText("-", QFont("Arial", 8));
    fps_text->setPos(-378, -280);
    fps_text->setDefaultTextColor(QColor(0, 0, 0, 155));
    fps_text->setOpacity(0.1);
    // Each new rate is an edit of the document; with undo on, every one was
    // kept, and the GUI thread's memory grew by about 130 kB a minute.
    fps_text->document()->setUndoRedoEnabled(false);
    // The line's glyphs are kept from its layout to its painting; without
    // this the layout drops them and the paint shapes the text again.
    fps_text->document()->firstBlock().layout()->setCacheEnabled(true);
    fps_cursor = QTextCursor(fps_text->document());

    frame_clock.start();
    last_frame_time = read_frame_clock();
    frame_time = read_frame_clock();
    spectrum = new float[spectrum_size];
    for (int i = 0; i < spectrum_size; ++i)
        spectrum[i] = 0.0f;

    build_ring(high_ring, high_segments, 65);
    build_ring(guitar_ring, guitar_segments, 65);
    build_ring(bass_ring, bass_segments, 60);

    bass_marker = add_dot(scene);
    bass_marker_touch = new QGraphicsItemTouch(bass_marker);
    guitar_marker = add_dot(scene);
    guitar_marker_touch = new QGraphicsItemTouch(guitar_marker);
    high_marker = add_dot(scene);
    high_marker_touch = new QGraphicsItemTouch(high_marker);

    bass_handle = add_dot(scene);
    bass_handle_touch = new QGraphicsItemTouch(bass_handle);
    guitar_handle = add_dot(scene);
    guitar_handle_touch = new QGraphicsItemTouch(guitar_handle);
    high_handle = add_dot(scene);
    high_handle_touch = new QGraphicsItemTouch(high_handle);

    // Four groups along the left edge: parameter presets, colour presets,
    // full screen and open, play and stop.
    preset_button_1 = add_button(scene, preset_button_1_touch, -380, -220, QColor(0, 0, 0, 55));
    preset_button_2 = add_button(scene, preset_button_2_touch, -380, -180, QColor(0, 0, 0, 55));
    preset_button_3 = add_button(scene, preset_button_3_touch, -380, -140, QColor(0, 0, 0, 55));
    color_preset_button_1 = add_button(scene, color_preset_button_1_touch, -380, -80, QColor(255, 0, 0, 55));
    color_preset_button_2 = add_button(scene, color_preset_button_2_touch, -380, -40, QColor(0, 255, 0, 55));
    color_preset_button_3 = add_button(scene, color_preset_button_3_touch, -380, 0, QColor(0, 0, 255, 55));
    fullscreen_button = add_button(scene, fullscreen_button_touch, -380, 60, QColor(150, 170, 255, 55));
    open_button = add_button(scene, open_button_touch, -380, 100, QColor(255, 200, 0, 55));
    play_button = add_button(scene, play_button_touch, -380, 160, QColor(200, 200, 200, 55));
    stop_button = add_button(scene, stop_button_touch, -380, 200, QColor(200, 200, 200, 55));

    // Last, so that it lies above the frame-rate text it shares a corner with;
    // faint while the rest of the menu is hidden.
    edit_button = scene->addRect(0, 0, 25, 25, button_outline(button_pen_color), QBrush(QColor(0, 0, 0, 55)));
    edit_button_touch = new QGraphicsItemTouch(edit_button);
    edit_button_touch->setParentPos(-380, -280);
    edit_button_touch->setParentOpacity(0.1);
    edit_button_touch->setAcceptHoverEvents(true);
    // The one control always there: it says what it is.
    edit_button->setToolTip(key_tooltip(&MainWindow::edit_button));
}

// Segment i of n sits at angle i/n of a full turn, 0 straight below the centre
// and growing counter-clockwise on screen; the dot's centre lies on the circle.
void MainWindow::build_ring(QList<QGraphicsEllipseItem*>& ring, int n, double radius)
{
    for (int i = 0; i < n; ++i) {
        QGraphicsEllipseItem* dot = add_dot(scene);
        const float angle = float((double(i) / n * 360.0) * (pi / 180.0f));
        dot->setPos(radius * std::sin(double(angle)) - 2, radius * std::cos(double(angle)) - 2);
        ring.append(dot);
    }
}

// The whole scene rectangle fits in the viewport, its aspect kept; the view
// centres it and the scene's background brush fills the margins.
void MainWindow::fit_scene_to_view()
{
    QGraphicsView* view = ui->graphicsView;
    const QRectF scene_rect = scene->sceneRect();
    const QSize room = view->viewport()->size();
    if (room.isEmpty() || scene_rect.isEmpty())
        return;
    const qreal s = std::min(room.width() / scene_rect.width(), room.height() / scene_rect.height());
    if (view->transform() != QTransform::fromScale(s, s)) {
        view->setTransform(QTransform::fromScale(s, s));
        view->centerOn(scene_rect.center());
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->graphicsView->viewport() && event->type() == QEvent::Resize)
        fit_scene_to_view();
    if (watched == ui->graphicsView->viewport() && event->type() == QEvent::Paint)
        note_paint();
    // Quitting closes the main window before the settings window; only the
    // user closes the settings window with the main window still there.
    if (watched == settings && event->type() == QEvent::Close)
        settings_left_open = !isVisible();
    if (watched == ui->graphicsView->viewport() && pointer_at_bottom(event))
        show_status_bar_briefly();
    if (watched == ui->graphicsView->viewport() && event->type() == QEvent::Wheel) {
        turn_wheel(static_cast<QWheelEvent*>(event)->angleDelta().y());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::connect_overlays()
{
    connect(edit_button_touch, SIGNAL(hoverEnter(QGraphicsSceneHoverEvent*)), this,
            SLOT(interaction_menu_highlight_on()));
    connect(edit_button_touch, SIGNAL(hoverLeave(QGraphicsSceneHoverEvent*)), this,
            SLOT(interaction_menu_highlight_off()));
    connect(edit_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_toggle()));

    connect(bass_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_move1(QGraphicsSceneMouseEvent*)));
    connect(guitar_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_move2(QGraphicsSceneMouseEvent*)));
    connect(high_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_move3(QGraphicsSceneMouseEvent*)));
    connect(bass_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_press1(QGraphicsSceneMouseEvent*)));
    connect(guitar_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_press2(QGraphicsSceneMouseEvent*)));
    connect(high_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_press3(QGraphicsSceneMouseEvent*)));
    connect(bass_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_release1(QGraphicsSceneMouseEvent*)));
    connect(guitar_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_release2(QGraphicsSceneMouseEvent*)));
    connect(high_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_edit_release3(QGraphicsSceneMouseEvent*)));

    // Menu buttons act on release, not on press.
    connect(preset_button_1_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent*)));
    connect(preset_button_2_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent*)));
    connect(preset_button_3_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent*)));
    connect(color_preset_button_1_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent*)));
    connect(color_preset_button_2_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent*)));
    connect(color_preset_button_3_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent*)));
    connect(open_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent*)));
    connect(play_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_play_pressed(QGraphicsSceneMouseEvent*)));
    connect(stop_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_stop_pressed(QGraphicsSceneMouseEvent*)));
    connect(fullscreen_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)), this,
            SLOT(interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*)));
}
