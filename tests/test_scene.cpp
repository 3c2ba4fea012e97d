// The scene as the window composes it, before the first frame.
#include <QBrush>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGraphicsView>
#include <QPen>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "menu/qgraphicsitemtouch.h"

namespace {

using Touch = QGraphicsItemTouch* MainWindow::*;
using Rect = QGraphicsRectItem* MainWindow::*;
using Dot = QGraphicsEllipseItem* MainWindow::*;
using Ring = QList<QGraphicsEllipseItem*> MainWindow::*;

// The window with its engine released before it goes.
struct Window {
    // The destructor body runs before the member w is destroyed, so the engine handle is released
    // while the window still exists; each test that needs a window builds this wrapper instead of
    // a bare MainWindow.
    ~Window() { FMOD_System_Release(w.system); }
    MainWindow w;
};

// One row per menu button: a name for failure messages, pointers-to-member for the rectangle and
// its overlay, the expected position, and the expected fill colour.
struct Button {
    const char* name;
    Rect item;
    Touch touch;
    QPointF pos;
    QColor brush;
};

// Ten buttons, all at x -380: three presets and three colour presets 40 apart, then the fullscreen
// and open pair and the play and stop pair, each pair set off from the group before it by 60. The
// edit button, the eleventh, is checked on its own because its size and opacity differ. The
// stacking test relies on this order.
const Button buttons[] = {
    {"preset_button_1", &MainWindow::preset_button_1, &MainWindow::preset_button_1_touch, {-380, -220}, {0, 0, 0, 55}},
    {"preset_button_2", &MainWindow::preset_button_2, &MainWindow::preset_button_2_touch, {-380, -180}, {0, 0, 0, 55}},
    {"preset_button_3", &MainWindow::preset_button_3, &MainWindow::preset_button_3_touch, {-380, -140}, {0, 0, 0, 55}},
    {"color_preset_button_1",
     &MainWindow::color_preset_button_1,
     &MainWindow::color_preset_button_1_touch,
     {-380, -80},
     {255, 0, 0, 55}},
    {"color_preset_button_2",
     &MainWindow::color_preset_button_2,
     &MainWindow::color_preset_button_2_touch,
     {-380, -40},
     {0, 255, 0, 55}},
    {"color_preset_button_3",
     &MainWindow::color_preset_button_3,
     &MainWindow::color_preset_button_3_touch,
     {-380, 0},
     {0, 0, 255, 55}},
    {"fullscreen_button",
     &MainWindow::fullscreen_button,
     &MainWindow::fullscreen_button_touch,
     {-380, 60},
     {150, 170, 255, 55}},
    {"open_button", &MainWindow::open_button, &MainWindow::open_button_touch, {-380, 100}, {255, 200, 0, 55}},
    {"play_button", &MainWindow::play_button, &MainWindow::play_button_touch, {-380, 160}, {200, 200, 200, 55}},
    {"stop_button", &MainWindow::stop_button, &MainWindow::stop_button_touch, {-380, 200}, {200, 200, 200, 55}},
};

// Markers then handles, in creation order.
const struct {
    // Applied with .* to a MainWindow, item gives the dot and touch gives its overlay; the
    // stacking test relies on the row order.
    const char* name;
    Dot item;
    Touch touch;
} dots[] = {
    {"bass_marker", &MainWindow::bass_marker, &MainWindow::bass_marker_touch},
    {"guitar_marker", &MainWindow::guitar_marker, &MainWindow::guitar_marker_touch},
    {"high_marker", &MainWindow::high_marker, &MainWindow::high_marker_touch},
    {"bass_handle", &MainWindow::bass_handle, &MainWindow::bass_handle_touch},
    {"guitar_handle", &MainWindow::guitar_handle, &MainWindow::guitar_handle_touch},
    {"high_handle", &MainWindow::high_handle, &MainWindow::high_handle_touch},
};

// signal and slot hold strings from Qt's SIGNAL and SLOT macros, so the string-based disconnect
// can match each of the 22 rows exactly.
const struct {
    Touch sender;
    const char* signal;
    const char* slot;
} connections[] = {
    {&MainWindow::edit_button_touch, SIGNAL(hoverEnter(QGraphicsSceneHoverEvent*)),
     SLOT(interaction_menu_highlight_on())},
    {&MainWindow::edit_button_touch, SIGNAL(hoverLeave(QGraphicsSceneHoverEvent*)),
     SLOT(interaction_menu_highlight_off())},
    {&MainWindow::edit_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_toggle())},
    {&MainWindow::bass_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_move1(QGraphicsSceneMouseEvent*))},
    {&MainWindow::guitar_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_move2(QGraphicsSceneMouseEvent*))},
    {&MainWindow::high_handle_touch, SIGNAL(mouseMove(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_move3(QGraphicsSceneMouseEvent*))},
    {&MainWindow::bass_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_press1(QGraphicsSceneMouseEvent*))},
    {&MainWindow::guitar_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_press2(QGraphicsSceneMouseEvent*))},
    {&MainWindow::high_handle_touch, SIGNAL(mousePress(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_press3(QGraphicsSceneMouseEvent*))},
    {&MainWindow::bass_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_release1(QGraphicsSceneMouseEvent*))},
    {&MainWindow::guitar_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_release2(QGraphicsSceneMouseEvent*))},
    {&MainWindow::high_handle_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_edit_release3(QGraphicsSceneMouseEvent*))},
    {&MainWindow::preset_button_1_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_preset_1(QGraphicsSceneMouseEvent*))},
    {&MainWindow::preset_button_2_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_preset_2(QGraphicsSceneMouseEvent*))},
    {&MainWindow::preset_button_3_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_preset_3(QGraphicsSceneMouseEvent*))},
    {&MainWindow::color_preset_button_1_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_color_preset_1(QGraphicsSceneMouseEvent*))},
    {&MainWindow::color_preset_button_2_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_color_preset_2(QGraphicsSceneMouseEvent*))},
    {&MainWindow::color_preset_button_3_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_toggle_color_preset_3(QGraphicsSceneMouseEvent*))},
    {&MainWindow::open_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_open_file_pressed(QGraphicsSceneMouseEvent*))},
    {&MainWindow::play_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_play_pressed(QGraphicsSceneMouseEvent*))},
    {&MainWindow::stop_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_stop_pressed(QGraphicsSceneMouseEvent*))},
    {&MainWindow::fullscreen_button_touch, SIGNAL(mouseRelease(QGraphicsSceneMouseEvent*)),
     SLOT(interaction_menu_fullscreen_pressed(QGraphicsSceneMouseEvent*))},
};

// Every ring dot, marker and handle is a 4 by 4 ellipse drawn from its local origin, so its centre
// is pos() + (2, 2), as the ring tests use. A failing check returns only from this helper, but the
// test is already marked failed.
void check_dot(QGraphicsEllipseItem* dot, const char* what)
{
    QVERIFY2(dot->rect() == QRectF(0, 0, 4, 4), what);
    QVERIFY2(dot->pen().color() == QColor(0, 0, 0, 255), what);
    QVERIFY2(dot->pen().style() == Qt::SolidLine, what);
    // The pen is opaque black and the fill is black at alpha 25, so the dots read mostly as
    // outlines.
    QVERIFY2(dot->brush() == QBrush(QColor(0, 0, 0, 25)), what);
    QVERIFY2(dot->opacity() == 1.0, what);
    QVERIFY2(dot->zValue() == 0.0, what);
}

}

// Lets a pointer-to-member list be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Ring)

class SceneTest : public QObject
{
    Q_OBJECT
private slots:
    void view_and_scene()
    {
        Window window;
        MainWindow& w = window.w;
        QGraphicsView* view = w.ui->graphicsView;
        QCOMPARE(view->scene(), w.scene);
        QCOMPARE(w.scene->parent(), nullptr);
        // With NoViewportUpdate the view never repaints by itself when items change;
        // rendered_at_rest grabs the viewport, which paints it on request.
        QCOMPARE(view->viewportUpdateMode(), QGraphicsView::NoViewportUpdate);
        QCOMPARE(view->renderHints(), QPainter::RenderHints(QPainter::Antialiasing));
        // An identity transform before the window is shown; picture_fills_the_window checks the
        // scale the view takes once it is sized.
        QCOMPARE(view->transform(), QTransform());
        QCOMPARE(view->alignment(), Qt::Alignment(Qt::AlignCenter));
        // 800 by 600 centred on the origin, so scene (0, 0) is the middle of the picture and the
        // fit scale divides the viewport by 800 and 600.
        QCOMPARE(w.scene->sceneRect(), QRectF(-400, -300, 800, 600));
        QCOMPARE(w.scene->backgroundBrush(), QBrush(QColor(253, 253, 253, 255)));
        QCOMPARE(w.scene->itemIndexMethod(), QGraphicsScene::NoIndex);

        QGraphicsTextItem* text = w.fps_text;
        QCOMPARE(text->scene(), w.scene);
        QCOMPARE(text->toPlainText(), QString("-"));
        QCOMPARE(text->font().family(), QString("Arial"));
        QCOMPARE(text->font().pointSize(), 8);
        QCOMPARE(text->font().weight(), QFont::Normal);
        QVERIFY(!text->font().italic());
        QCOMPARE(text->defaultTextColor(), QColor(0, 0, 0, 155));
        QCOMPARE(text->opacity(), 0.1);
        // This is 2 units right of the edit button's corner at (-380, -280), so the text lies over
        // the button; edit_button_takes_the_pointer depends on this.
        QCOMPARE(text->pos(), QPointF(-378, -280));

        // fps text, 700 ring dots, six markers and handles, eleven buttons,
        // and an overlay for each of the last seventeen.
        QCOMPARE(w.scene->items().size(), 1 + 700 + 2 * (6 + 11));
    }

    void frame_clock_and_spectrum()
    {
        Window window;
        MainWindow& w = window.w;
        QVERIFY(w.frame_clock.isValid());
        // The last frame time can never come after the current one, and neither can be negative.
        QVERIFY(w.last_frame_time >= 0 && w.last_frame_time <= w.frame_time);
        // Bounds the time read from the clock during construction.
        QVERIFY(w.frame_time < 5000);
        // Every spectrum bin starts at zero before any audio is read.
        for (int i = 0; i < w.spectrum_size; ++i)
            QCOMPARE(w.spectrum[i], 0.0f);
    }

    // 300 + 300 + 100 dots make the 700 ring dots counted in view_and_scene.
    void rings_data()
    {
        QTest::addColumn<Ring>("ring");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("radius");
        QTest::newRow("high") << Ring(&MainWindow::high_ring) << 300 << 65.0;
        QTest::newRow("guitar") << Ring(&MainWindow::guitar_ring) << 300 << 65.0;
        QTest::newRow("bass") << Ring(&MainWindow::bass_ring) << 100 << 60.0;
    }

    // Every dot of a ring is a plain dot whose centre lies on the ring's circle.
    void rings()
    {
        QFETCH(Ring, ring);
        QFETCH(int, count);
        QFETCH(double, radius);
        Window window;
        // The pointer-to-member picks which of the window's three rings this row checks.
        const QList<QGraphicsEllipseItem*>& dots = window.w.*ring;
        QCOMPARE(dots.size(), count);
        for (QGraphicsEllipseItem* dot : dots) {
            QCOMPARE(dot->scene(), window.w.scene);
            check_dot(dot, "ring dot");
            const QPointF centre = dot->pos() + QPointF(2, 2);
            // The distance from the scene origin to the dot's centre must equal the ring's radius
            // to within 1e-3.
            QVERIFY(std::abs(std::hypot(centre.x(), centre.y()) - radius) < 1e-3);
        }
    }

    // Dot i of a ring of n sits at angle 360·i/n degrees, with centre (r·sin, r·cos). Scene y
    // grows downward, so index 0 is straight below. Worked example, bass 10: 36 degrees gives
    // 60·0.5878 = 35.267 and 60·0.8090 = 48.541. For high 299, 358.8 degrees gives (-1.36128,
    // 64.98574), and guitar 1 mirrors it at 1.2 degrees.
    void segment_centre_data()
    {
        QTest::addColumn<Ring>("ring");
        QTest::addColumn<int>("index");
        QTest::addColumn<QPointF>("centre");
        const Ring high = &MainWindow::high_ring;
        const Ring guitar = &MainWindow::guitar_ring;
        const Ring bass = &MainWindow::bass_ring;
        // Angle 0 straight below, then counter-clockwise on screen.
        QTest::newRow("bass 0") << bass << 0 << QPointF(0, 60);
        QTest::newRow("bass 10") << bass << 10 << QPointF(35.26712, 48.54102);
        // A quarter of 100 dots is 90 degrees, which lands on the positive x axis.
        QTest::newRow("bass 25") << bass << 25 << QPointF(60, 0);
        QTest::newRow("bass 50") << bass << 50 << QPointF(0, -60);
        QTest::newRow("bass 75") << bass << 75 << QPointF(-60, 0);
        QTest::newRow("high 0") << high << 0 << QPointF(0, 65);
        QTest::newRow("high 75") << high << 75 << QPointF(65, 0);
        QTest::newRow("high 150") << high << 150 << QPointF(0, -65);
        QTest::newRow("high 299") << high << 299 << QPointF(-1.36128, 64.98574);
        QTest::newRow("guitar 1") << guitar << 1 << QPointF(1.36128, 64.98574);
        // 225 of 300 is three quarters of a turn, 270 degrees, which lands on the negative x axis.
        QTest::newRow("guitar 225") << guitar << 225 << QPointF(-65, 0);
    }

    void segment_centre()
    {
        QFETCH(Ring, ring);
        QFETCH(int, index);
        QFETCH(QPointF, centre);
        Window window;
        // The (2, 2) shift turns the dot's top-left position into its centre.
        const QPointF actual = (window.w.*ring).at(index)->pos() + QPointF(2, 2);
        // The tolerance is tighter than in rings; on failure the actual centre is printed.
        QVERIFY2(std::abs(actual.x() - centre.x()) < 1e-4 && std::abs(actual.y() - centre.y()) < 1e-4,
                 qPrintable(QString("%1,%2").arg(actual.x()).arg(actual.y())));
    }

    // Markers and handles rest at the origin, opaque, their overlays deaf to hover.
    void markers_and_handles()
    {
        Window window;
        MainWindow& w = window.w;
        for (const auto& d : dots) {
            QGraphicsEllipseItem* dot = w.*d.item;
            check_dot(dot, d.name);
            // All six rest at the same point, so they overlap at the centre; rendered_at_rest
            // samples there.
            QVERIFY2(dot->pos() == QPointF(0, 0), d.name);
            QVERIFY2((w.*d.touch)->parentItem() == dot, d.name);
            // Neither the dot nor its overlay takes hover, unlike the menu overlays.
            QVERIFY2(!(w.*d.touch)->acceptHoverEvents(), d.name);
            QVERIFY2(!dot->acceptHoverEvents(), d.name);
        }
    }

    void menu_buttons()
    {
        Window window;
        MainWindow& w = window.w;
        for (const Button& b : buttons) {
            QGraphicsRectItem* button = w.*b.item;
            QGraphicsItemTouch* touch = w.*b.touch;
            QVERIFY2(button->scene() == w.scene, b.name);
            QVERIFY2(button->rect() == QRectF(0, 0, 35, 25), b.name);
            QVERIFY2(button->pos() == b.pos, b.name);
            QVERIFY2(button->pen().color() == QColor(120, 120, 120, 255), b.name);
            QVERIFY2(button->pen().style() == Qt::SolidLine, b.name);
            QVERIFY2(button->brush() == QBrush(b.brush), b.name);
            // Opacity 0 hides both the fill and the outline, yet the overlay below still takes
            // hover and clicks.
            QVERIFY2(button->opacity() == 0.0, b.name);
            QVERIFY2(touch->parentItem() == button, b.name);
            // Hover is taken by the child overlay, never by the rectangle itself.
            QVERIFY2(touch->acceptHoverEvents(), b.name);
            QVERIFY2(!button->acceptHoverEvents(), b.name);
        }

        QGraphicsRectItem* edit = w.edit_button;
        // The edit button is a 25 by 25 square, smaller than the 35 by 25 menu buttons.
        QCOMPARE(edit->rect(), QRectF(0, 0, 25, 25));
        QCOMPARE(edit->pos(), QPointF(-380, -280));
        QCOMPARE(edit->pen().color(), QColor(120, 120, 120, 255));
        QCOMPARE(edit->brush(), QBrush(QColor(0, 0, 0, 55)));
        // Opacity 0.1 leaves it faintly visible while the menu buttons stay hidden.
        QCOMPARE(edit->opacity(), 0.1);
        QCOMPARE(w.edit_button_touch->parentItem(), edit);
        QVERIFY(w.edit_button_touch->acceptHoverEvents());
    }

    // Bottom to top: text, rings, markers, handles, buttons, edit button, each
    // overlay right above its item.
    void stacking()
    {
        Window window;
        MainWindow& w = window.w;
        QList<QGraphicsItem*> expected{w.fps_text};
        for (auto* dot : w.high_ring)
            expected << dot;
        for (auto* dot : w.guitar_ring)
            expected << dot;
        for (auto* dot : w.bass_ring)
            expected << dot;
        for (const auto& d : dots)
            expected << w.*d.item << w.*d.touch;
        for (const Button& b : buttons)
            expected << w.*b.item << w.*b.touch;
        expected << w.edit_button << w.edit_button_touch;
        // items(Qt::AscendingOrder) lists items bottom to top. With every z value at 0, that order
        // follows creation order, with each child overlay directly above its parent, so the
        // expected list is built in the same order.
        QCOMPARE(w.scene->items(Qt::AscendingOrder), expected);
        for (QGraphicsItem* item : expected) {
            QCOMPARE(item->zValue(), 0.0);
            // None of the items can be dragged, selected or focused by the scene.
            QCOMPARE(
                item->flags()
                    & (QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsFocusable),
                QGraphicsItem::GraphicsItemFlags());
        }
    }

    // Each of the 22 overlay connections exists (disconnecting it succeeds),
    // and once they are gone no overlay has a connection left.
    void overlay_connections()
    {
        Window window;
        MainWindow& w = window.w;
        // Counts from 1 so a failure names the row in the connections table.
        int row = 1;
        for (const auto& c : connections) {
            // disconnect returns true only if that exact connection existed. The +1 skips the code
            // character that the SIGNAL and SLOT macros put in front of each string.
            QVERIFY2(QObject::disconnect(w.*c.sender, c.signal, &w, c.slot),
                     qPrintable(QString("connection %1: %2 -> %3").arg(row).arg(c.signal + 1, c.slot + 1)));
            ++row;
        }
        // With a null signal, receiver and slot, disconnect removes every connection of the sender
        // and returns false when there are none. So after the 22 removals, no overlay, including
        // the markers' overlays, may have any left.
        for (const auto& d : dots)
            QVERIFY2(!QObject::disconnect(w.*d.touch, nullptr, nullptr, nullptr), d.name);
        for (const Button& b : buttons)
            QVERIFY2(!QObject::disconnect(w.*b.touch, nullptr, nullptr, nullptr), b.name);
        QVERIFY(!QObject::disconnect(w.edit_button_touch, nullptr, nullptr, nullptr));
    }

    // What the window shows before its first frame, read back from the view:
    // the background, the dark rings, the dots at the centre, the faint edit
    // button, and nothing where the hidden buttons are. Set
    // VELORA_SCENE_IMAGE to a path to keep the picture.
    void rendered_at_rest()
    {
        Window window;
        MainWindow& w = window.w;
        // Stopped before the window shows, so no timer tick changes the scene before the grab.
        w.animation_timer->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QGraphicsView* view = w.ui->graphicsView;
        const QImage image = view->viewport()->grab().toImage();
        if (qEnvironmentVariableIsSet("VELORA_SCENE_IMAGE"))
            image.save(qEnvironmentVariable("VELORA_SCENE_IMAGE"));
        // Maps a scene point through the view's current transform to a viewport pixel and reads
        // its colour.
        auto pixel = [&](QPointF p) { return QColor(image.pixel(view->mapFromScene(p))); };
        // Dark means an HSV value below 160 on the 0 to 255 scale, well under the background's
        // 253.
        auto dark = [&](QPointF p) { return pixel(p).value() < 160; };

        const QColor background(253, 253, 253);
        // (200, 200) is clear of every item. (0, 30) lies inside the 60 ring but 28 units below
        // the dots at the centre.
        QCOMPARE(pixel(QPointF(200, 200)), background);
        QCOMPARE(pixel(QPointF(0, 30)), background);
        // Ring outlines: segment 0 of the 65 rings and of the 60 ring, left
        // edge of each dot.
        QVERIFY(dark(QPointF(-2, 65)));
        // The bass ring's dot 0 is centred at (0, 60), so its left outline is at x -2.
        QVERIFY(dark(QPointF(-2, 60)));
        // The markers and handles overlap at the centre.
        QVERIFY(dark(QPointF(0, 2)));
        // Edit button: a faint grey, lighter than the rings, darker than the background.
        const QColor edit = pixel(QPointF(-367, -267));
        // The button's own pixel must lie strictly between the rings' darkness and the
        // background's 253.
        QVERIFY2(edit.value() < 253 && edit.value() > 230, qPrintable(edit.name()));
        // Hidden menu buttons leave the background untouched, outline included.
        QCOMPARE(pixel(QPointF(-367, 172)), background);
        QCOMPARE(pixel(QPointF(-380, 160)), background);
    }

    // The view scales the scene to fit the window, aspect kept and centred,
    // with the background in the margins; the menu answers the pointer at
    // that scale, and every outline stays one device pixel wide.
    void picture_fills_the_window_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest") << QSize(400, 300);
        // Smaller than 400 by 300; the resize below is expected to stop at 400 by 300.
        QTest::newRow("below the smallest") << QSize(200, 100);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("tall") << QSize(700, 1000);
        QTest::newRow("wide") << QSize(1500, 640);
    }
    void picture_fills_the_window()
    {
        QFETCH(QSize, size);
        Window window;
        MainWindow& w = window.w;
        w.animation_timer->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(size);
        // QTRY_COMPARE keeps polling until the window settles; it never shrinks below 400 by 300.
        QTRY_COMPARE(w.size(), size.expandedTo(QSize(400, 300)));
        QGraphicsView* view = w.ui->graphicsView;
        const QSize room = view->viewport()->size();
        // For example, a 1920 by 1080 viewport gives min(2.4, 1.8) = 1.8, a 1440 by 1080 picture,
        // and 240 pixels of margin on each side.
        const double scale = std::min(room.width() / 800.0, room.height() / 600.0);
        QCOMPARE(view->transform(), QTransform::fromScale(scale, scale));

        // viewportTransform includes the centring offset as well as the scale, so this gives the
        // picture's rectangle in viewport pixels.
        const QRectF picture = view->viewportTransform().mapRect(w.scene->sceneRect());
        // The left and right margins must match within a pixel, and so must the top and bottom
        // margins.
        QVERIFY2(std::abs(picture.left() - (room.width() - picture.right())) <= 1
                     && std::abs(picture.top() - (room.height() - picture.bottom())) <= 1,
                 qPrintable(QString("scene at %1,%2 %3x%4 in %5x%6")
                                .arg(picture.x())
                                .arg(picture.y())
                                .arg(picture.width())
                                .arg(picture.height())
                                .arg(room.width())
                                .arg(room.height())));
        // At least one axis must fill the viewport to within a pixel, so the picture is as large
        // as the aspect ratio allows.
        QVERIFY(picture.width() >= room.width() - 1 || picture.height() >= room.height() - 1);

        // With the timer stopped, one frame is drawn directly at the new size before the grab.
        w.draw_animation();
        const QImage image = view->viewport()->grab().toImage();
        const QColor background(253, 253, 253);
        // Both corners are either in the margins or at the scene's own corners, and must show the
        // background either way.
        for (QPoint corner : {QPoint(0, 0), QPoint(room.width() - 1, room.height() - 1)})
            QCOMPARE(QColor(image.pixel(corner)), background);

        for (QGraphicsItem* item : w.scene->items()) {
            // A cosmetic pen keeps its width in device pixels whatever the view's scale.
            if (auto* shape = dynamic_cast<QAbstractGraphicsShapeItem*>(item))
                QVERIFY(shape->pen().isCosmetic() && shape->pen().widthF() <= 1.0);
        }

        // Open the menu and choose a preset, with the pointer where the view
        // shows each button.
        auto click = [&](QGraphicsItem* item) {
            // The pointer goes to where the view currently shows the centre of the item's bounding
            // rectangle.
            const QPoint at = view->mapFromScene(item->sceneBoundingRect().center());
            QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            // A plain move is sent before the click so the scene sees the pointer over the item,
            // as it would with a real mouse.
            QApplication::sendEvent(view->viewport(), &move);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        };
        click(w.edit_button);
        // Clicking the edit button turns edit mode on before the preset button is clicked.
        QVERIFY(w.edit_mode);
        click(w.preset_button_2);
        QCOMPARE(w.preset, 2);
    }

    // The faint edit button takes the pointer even where the frame-rate text
    // (which the frame moves under it) overlaps.
    void edit_button_takes_the_pointer()
    {
        // QSignalSpy can record these signals only once their pointer argument types are
        // registered.
        qRegisterMetaType<QGraphicsSceneMouseEvent*>();
        qRegisterMetaType<QGraphicsSceneHoverEvent*>();
        Window window;
        MainWindow& w = window.w;
        w.animation_timer->stop();
        // Puts the text back at its construction position, over the edit button's corner at (-380,
        // -280).
        w.fps_text->setPos(-378, -280);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QGraphicsView* view = w.ui->graphicsView;
        QSignalSpy enters(w.edit_button_touch, &QGraphicsItemTouch::hoverEnter);
        QSignalSpy releases(w.edit_button_touch, &QGraphicsItemTouch::mouseRelease);

        // Inside the edit button, 10 units from its corner, where the text lies over it.
        const QPoint at = view->mapFromScene(QPointF(-370, -270));
        QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        // Exactly one hover enter must reach the edit button's overlay despite the text above it.
        QCOMPARE(enters.count(), 1);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // The click's release also reaches the overlay, exactly once.
        QCOMPARE(releases.count(), 1);
    }
};

// The test class is declared in this .cpp file, so its moc output is included here.
QTEST_MAIN(SceneTest)
#include "test_scene.moc"
