// The frame as the window draws it, against the dots stroked one by one as
// QGraphicsEllipseItem strokes them, over a table of spectra and view scales.
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QImage>
#include <QGraphicsView>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QStyleOptionGraphicsItem>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "visual/dotitem.h"

namespace {

// Holds a MainWindow whose animation timer is stopped and whose frame clock reads the `now` field.
// Frames are then drawn only when a test calls draw_animation, and time moves only when a test
// adds to `now`.
struct Window {
    Window()
    {
        // With the timer stopped, nothing repaints on its own, so every paint event the spy sees
        // comes from a frame the test asked for.
        w.animation_timer->stop();
        // The lambda reads `now` on every call, so a test advances the clock by adding to
        // window.now, for example 20 ms before each of two frames.
        w.read_frame_clock = [this] { return now; };
    }
    qint64 now = 1000;
    // The destructor body runs before the member w is destroyed, so the sound system is released
    // while the window still exists.
    ~Window() { FMOD_System_Release(w.system); }
    MainWindow w;
};

// Scene to image: the scene's centre at the image's centre, scaled.
QTransform view_transform(QSize size, double scale)
{
    // Scales first, then translates. A scene point (0,0) lands at (400,300) in an 800x600 image at
    // scale 1, and at (400.5,300.5) in an 801x601 image.
    return QTransform::fromScale(scale, scale) * QTransform::fromTranslate(size.width() / 2.0, size.height() / 2.0);
}

// Each visible item in stacking order under its own transform and opacity;
// with `stroked`, the ellipses as QGraphicsEllipseItem draws them.
void draw_items(QPainter& p, const QList<QGraphicsItem*>& items, const QTransform& view, bool stroked)
{
    // One option serves every item; only exposedRect is set per item.
    QStyleOptionGraphicsItem option;
    for (QGraphicsItem* item : items) {
        // Hidden or fully transparent items are skipped before any painter state is changed.
        if (!item->isVisible() || item->effectiveOpacity() <= 0.0)
            continue;
        // The item's scene transform composed with the view gives the item-to-pixel mapping, so
        // each item paints in its own coordinates.
        p.setWorldTransform(item->sceneTransform() * view);
        p.setOpacity(item->effectiveOpacity());
        // The whole bounding rect is exposed, so nothing is clipped away by the option.
        option.exposedRect = item->boundingRect();
        auto* ellipse = dynamic_cast<QGraphicsEllipseItem*>(item);
        // The qualified call skips any override in a subclass, so a dot is stroked by the plain
        // ellipse code. Without `stroked`, each item's own paint runs.
        if (stroked && ellipse)
            ellipse->QGraphicsEllipseItem::paint(&p, &option, nullptr);
        else
            item->paint(&p, &option, nullptr);
    }
}

// Paints the reference: the background brush, then every item in ascending stacking order with
// ellipses stroked. It does not go through QGraphicsScene::render.
QImage reference_frame(QGraphicsScene* scene, QSize size, double scale)
{
    // Uses the same premultiplied format as rendered_frame, so the two images can be compared byte
    // by byte.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // A QImage built from a size starts uninitialised, so the background must cover every pixel
    // before items are drawn.
    p.fillRect(image.rect(), scene->backgroundBrush());
    // Ascending order puts the lowest item first, so later items paint over earlier ones.
    draw_items(p, scene->items(Qt::AscendingOrder), view_transform(size, scale), true);
    return image;
}

// What the view shows: the scene rendered through QGraphicsScene::render.
QImage rendered_frame(QGraphicsScene* scene, QSize size, double scale)
{
    // No fill here; this relies on render painting the scene background itself.
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the image rect back through the inverse view to find the scene area shown. 800x600 at
    // scale 1 gives (-400,-300,800,600); 1898x1036 at 1036/600 gives about
    // (-549.6,-300,1099.2,600).
    const QRectF source = view_transform(size, scale).inverted().mapRect(QRectF(image.rect()));
    // Source and target have the same aspect ratio, so ignoring it keeps the mapping exactly that
    // of view_transform.
    scene->render(&p, QRectF(image.rect()), source, Qt::IgnoreAspectRatio);
    return image;
}

// Averages the absolute difference of every byte, all channels included, and scales it to 0..1. b
// is read with a's sizes, so both images must share size and format. One byte off by 255 in an
// 800x600 frame gives 1/1920000.
double mean_abs_difference(const QImage& a, const QImage& b)
{
    // A 64-bit sum keeps headroom for frames of around eight million bytes, each contributing up
    // to 255.
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* pa = a.constScanLine(y);
        const uchar* pb = b.constScanLine(y);
        for (qsizetype i = 0; i < a.bytesPerLine(); ++i)
            sum += std::abs(int(pa[i]) - int(pb[i]));
    }
    // The value is divided by the byte count, then by 255. The caller's limit of 2/255 therefore
    // means two levels per byte on average.
    return double(sum) / (a.bytesPerLine() * a.height()) / 255.0;
}

// Centre and mean radius of one item drawn alone, weighted by coverage.
struct Outline {
    // In pixels of the whole frame, not of the small image it was measured in.
    QPointF centre;
    // Stays 0, with the centre at the origin, when the item drew nothing.
    double radius = 0;
};

// Draws one ellipse alone into a small transparent image around its device rect. It then takes the
// alpha-weighted centroid and the weighted mean distance of coverage from that centroid. Callers
// compare the item's own paint with the stroked one.
Outline outline_alone(QGraphicsEllipseItem* item, const QTransform& view, bool stroked)
{
    // The bounding rect mapped to frame pixels; it sizes the image and places its origin.
    const QRectF device = (item->sceneTransform() * view).mapRect(item->boundingRect());
    // Floored, then 4 px of margin. A device left of 123.7 gives an origin x of 119.
    const QPoint origin(int(std::floor(device.left())) - 4, int(std::floor(device.top())) - 4);
    // Adds 4 px of margin on each side plus slack for rounding. A width of 20.3 gives 31 px.
    QImage image(int(std::ceil(device.width())) + 10, int(std::ceil(device.height())) + 10,
                 QImage::Format_ARGB32_Premultiplied);
    // Starting transparent makes alpha measure this item's coverage alone.
    image.fill(Qt::transparent);
    {
        // The painter lives in its own block, so it ends before the pixels are read.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Whole-pixel shift only, so the subpixel phase stays as in the frame.
        draw_items(p, {item}, view * QTransform::fromTranslate(-origin.x(), -origin.y()), stroked);
    }
    // Mass is total alpha; sx and sy weight each pixel's centre, x+0.5 and y+0.5, by its alpha.
    double mass = 0, sx = 0, sy = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // In a premultiplied pixel, alpha is the coverage whatever the colour.
            const double a = qAlpha(image.pixel(x, y));
            mass += a;
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
        }
    Outline o;
    // An empty drawing returns the default outline, which avoids dividing by zero.
    if (mass == 0)
        return o;
    // The centroid, still in the small image's coordinates.
    o.centre = QPointF(sx / mass, sy / mass);
    double sr = 0;
    // A second pass is needed because distances are taken from the finished centroid. For a thin
    // ring this is close to its radius; for a uniform filled disc of radius R it is 2R/3.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sr += qAlpha(image.pixel(x, y)) * std::hypot(x + 0.5 - o.centre.x(), y + 0.5 - o.centre.y());
    o.radius = sr / mass;
    // Moves the centre back into frame coordinates; the radius is unaffected by the shift.
    o.centre += origin;
    return o;
}

// Music-like levels: loud low bins falling off towards the highs, with jitter.
void fill_loud(MainWindow& w)
{
    // A fixed seed gives the same levels on every run, so pictures and differences repeat.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> jitter(0.5f, 1.0f);
    for (int i = 0; i < w.spectrum_size; ++i)
        w.spectrum[i] = jitter(random) * 0.05f / (1.0f + i / 100.0f);
}

// Collects the regions the viewport is asked to paint.
struct PaintSpy : QObject {
    // One entry per paint event, in arrival order; callers unite them.
    QList<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions << static_cast<QPaintEvent*>(event)->region();
        // Returning false lets the viewport paint as usual; the spy only watches.
        return false;
    }
};

// Shows the window and draws its first frame, which places every dot; once
// that repaint is over the spy is emptied. False if it never came.
bool show_first_frame(MainWindow& w, PaintSpy& spy)
{
    // The window must be on screen for the viewport to receive paint events.
    w.show();
    // Times out and returns false if the window is never exposed.
    if (!QTest::qWaitForWindowExposed(&w))
        return false;
    // The spy is installed after exposure, and it is emptied below anyway, so only frames the test
    // draws are judged.
    w.ui->graphicsView->viewport()->installEventFilter(&spy);
    w.draw_animation();
    // qWaitFor gives up after its default timeout, and the helper then reports failure.
    if (!QTest::qWaitFor([&spy] { return !spy.regions.isEmpty(); }))
        return false;
    // Flushes any paints still queued from this frame, so they are not counted against the next
    // change.
    QCoreApplication::processEvents();
    spy.regions.clear();
    return true;
}

}

// Three groups of tests. repaints_what_changed checks which viewport regions a frame asks to
// paint. shows_every_change compares the on-screen pixels with a fresh full grab. same_picture
// compares the scene's render with a stroked reference and compares each dot's outline.
class PictureTest : public QObject
{
    Q_OBJECT
private slots:
    // A frame repaints what it changed: nothing when nothing moved, the
    // neighbourhood of a moved dot, the frame-rate text when its figure changes.
    void repaints_what_changed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("nothing") << "nothing";
        QTest::newRow("one dot") << "one dot";
        QTest::newRow("frame rate") << "frame rate";
    }
    void repaints_what_changed()
    {
        QFETCH(QString, change);
        Window window;
        MainWindow& w = window.w;
        QGraphicsView* view = w.ui->graphicsView;
        PaintSpy spy;
        QVERIFY(show_first_frame(w, spy));

        // The "one dot" case sets bin guitar_first_bin + 10, which the test pairs with this dot,
        // the eleventh of the guitar ring.
        QGraphicsEllipseItem* dot = w.guitar_ring[10];
        // Taken before the frame, so the expected area covers both where the dot was and where it
        // goes.
        const QRectF before = dot->sceneBoundingRect();
        QRectF expected;
        if (change == "one dot") {
            w.spectrum[w.guitar_first_bin + 10] = 0.01f;
        } else if (change == "frame rate") {
            // The clock moves between draws; the frame-rate case relies on this to change the
            // figure shown.
            window.now += 20;
            w.draw_animation();
            window.now += 20;
        }
        w.draw_animation();
        if (change == "one dot")
            expected = before | dot->sceneBoundingRect();
        else if (change == "frame rate")
            expected = w.fps_text->sceneBoundingRect();
        // The "nothing" case passes at once here; its real check is that no region arrives after
        // processEvents.
        QTRY_VERIFY(change == "nothing" || !spy.regions.isEmpty());
        // Lets every paint of this frame arrive before the regions are judged.
        QCoreApplication::processEvents();
        if (change == "nothing") {
            QVERIFY(spy.regions.isEmpty());
            return;
        }
        QRegion painted;
        for (const QRegion& r : spy.regions)
            painted += r;
        // Paint regions are in viewport coordinates, as is mapFromScene's result.
        const QRect wanted = view->mapFromScene(expected).boundingRect();
        // Shrunk by 1 px on each side so rounding at the rect's edge does not fail the check.
        QVERIFY2(painted.contains(wanted.adjusted(1, 1, -1, -1)), "the change was not repainted");
        // Antialiasing margins of a few pixels, nothing like the whole view.
        QVERIFY2(painted.boundingRect().width() <= wanted.width() + 8
                     && painted.boundingRect().height() <= wanted.height() + 8,
                 qPrintable(QString("painted %1x%2 for %3x%4")
                                .arg(painted.boundingRect().width())
                                .arg(painted.boundingRect().height())
                                .arg(wanted.width())
                                .arg(wanted.height())));
    }

    // After a frame the window shows what a full repaint of the view draws:
    // nothing trails where a dot was, and what slots changed between frames
    // (the menu, its marks, the handles) shows too.
    void shows_every_change_data()
    {
        QTest::addColumn<QString>("change");
        for (const char* change : {"rings fall silent", "rings grow", "edit mode on", "edit mode off", "menu highlight",
                                   "preset marked", "colour preset", "stop marked"})
            QTest::newRow(change) << change;
    }
    void shows_every_change()
    {
        QFETCH(QString, change);
        Window window;
        MainWindow& w = window.w;
        QWidget* viewport = w.ui->graphicsView->viewport();
        // Loud levels move the dots from rest, giving the frame something to change and to leave
        // behind.
        fill_loud(w);
        // The marks show only while the menu is open.
        if (change == "edit mode off" || change == "preset marked" || change == "colour preset"
            || change == "stop marked")
            w.interaction_menu_edit_toggle();
        PaintSpy spy;
        QVERIFY(show_first_frame(w, spy));

        // Each change comes after the first frame, so the next frame's partial repaint has to
        // cover it.
        if (change == "rings fall silent")
            std::fill(w.spectrum, w.spectrum + w.spectrum_size, 0.0f);
        else if (change == "rings grow")
            w.set_bass_circle_radius(w.bass_circle_radius * 1.5);
        else if (change == "edit mode on" || change == "edit mode off")
            w.interaction_menu_edit_toggle();
        else if (change == "menu highlight")
            w.interaction_menu_highlight_on();
        else if (change == "preset marked")
            w.interaction_menu_toggle_preset_2(nullptr);
        else if (change == "colour preset")
            w.interaction_menu_toggle_color_preset_3(nullptr);
        else if (change == "stop marked")
            w.stop_song();
        // The release lets the rings fall over time.
        window.now += 2000;
        w.draw_animation();
        QTRY_VERIFY(!spy.regions.isEmpty());
        QCoreApplication::processEvents();

        // The viewport's top-left in window coordinates, to cut just the viewport out of the
        // screen grab.
        const QPoint at = viewport->mapTo(&w, QPoint(0, 0));
        // Reads what the window system actually shows, stale pixels included. RGB32 drops alpha so
        // only colour is compared.
        const QImage shown = w.windowHandle()
                                 ->screen()
                                 ->grabWindow(w.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        // grab renders the whole viewport afresh; this is the full repaint the screen must match.
        const QImage full = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown.size(), full.size());
        int differing = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                differing += shown.pixel(x, y) != full.pixel(x, y);
        // On failure, and when the variable is set, both images are saved under the data tag for
        // inspection.
        if (differing > 0 && qEnvironmentVariableIsSet("VELORA_PICTURE_DIR")) {
            const QString base = qEnvironmentVariable("VELORA_PICTURE_DIR") + "/" + QTest::currentDataTag();
            shown.save(base + "-shown.png");
            full.save(base + "-full.png");
        }
        QVERIFY2(differing == 0, qPrintable(QString("%1 pixels differ from a full repaint").arg(differing)));
    }

    void same_picture_data()
    {
        QTest::addColumn<QString>("spectrum");
        QTest::addColumn<int>("color_preset");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("scale");

        // The scale is the height over 600, so 600 scene units always span the height; the
        // smallest window uses 237/600 = 0.395.
        const QSize window(800, 600), full(1898, 1036), smallest(378, 237);
        QTest::newRow("rest") << "rest" << 0 << false << window << 1.0;
        QTest::newRow("kick") << "kick" << 0 << false << window << 1.0;
        QTest::newRow("loud") << "loud" << 0 << false << window << 1.0;
        QTest::newRow("loud, colours 1") << "loud" << 1 << false << window << 1.0;
        QTest::newRow("loud, colours 2") << "loud" << 2 << false << window << 1.0;
        QTest::newRow("loud, colours 3") << "loud" << 3 << false << window << 1.0;
        QTest::newRow("edit mode") << "loud" << 0 << true << window << 1.0;
        QTest::newRow("rest, full screen") << "rest" << 0 << false << full << 1036 / 600.0;
        QTest::newRow("loud, full screen") << "loud" << 0 << false << full << 1036 / 600.0;
        QTest::newRow("edit mode, full screen") << "kick" << 2 << true << full << 1036 / 600.0;
        QTest::newRow("loud, smallest window") << "loud" << 0 << false << smallest << 237 / 600.0;
        // Centred on a half pixel: the painter's translation is not whole.
        QTest::newRow("loud, odd window") << "loud" << 0 << false << QSize(801, 601) << 1.0;
    }

    void same_picture()
    {
        QFETCH(QString, spectrum);
        QFETCH(int, color_preset);
        QFETCH(bool, edit);
        QFETCH(QSize, size);
        QFETCH(double, scale);

        Window window;
        MainWindow& w = window.w;
        // "rest" leaves the spectrum as the window built it.
        if (spectrum == "loud")
            fill_loud(w);
        else if (spectrum == "kick")
            w.spectrum[w.kick_segment] = 0.2f;
        if (color_preset == 1)
            w.interaction_menu_toggle_color_preset_1(nullptr);
        else if (color_preset == 2)
            w.interaction_menu_toggle_color_preset_2(nullptr);
        else if (color_preset == 3)
            w.interaction_menu_toggle_color_preset_3(nullptr);
        if (edit)
            w.interaction_menu_edit_toggle();
        // Confirms that the window starts out of edit mode, so one toggle gives the wanted state.
        QCOMPARE(w.edit_mode, edit);
        // One frame places the items for the spectrum, colours and mode set above.
        w.draw_animation();

        // Cleared first, so the count checked after rendering reflects pictures made during this
        // render.
        DotItem::clear_cache();
        const QImage drawn = rendered_frame(w.scene, size, scale);
        QVERIFY2(DotItem::cached_pictures() > 0, "the dots were stroked, not drawn from pictures");
        const QImage reference = reference_frame(w.scene, size, scale);
        const double difference = mean_abs_difference(drawn, reference);
        qInfo("mean absolute difference %.3f/255 over the frame", difference * 255);
        if (qEnvironmentVariableIsSet("VELORA_PICTURE_DIR")) {
            const QString base = qEnvironmentVariable("VELORA_PICTURE_DIR") + "/" + QTest::currentDataTag();
            drawn.save(base + "-drawn.png");
            reference.save(base + "-reference.png");
        }
        // Allows an average of two levels per byte over the whole frame.
        QVERIFY2(difference <= 2.0 / 255, qPrintable(QString::number(difference * 255)));

        const QTransform view = view_transform(size, scale);
        // In edit mode the handles and markers are ellipses too, and are checked like the dots.
        QList<QGraphicsEllipseItem*> dots = w.bass_ring + w.guitar_ring + w.high_ring;
        if (edit)
            dots << w.bass_handle << w.guitar_handle << w.high_handle << w.bass_marker << w.guitar_marker
                 << w.high_marker;
        double worst = 0;
        for (QGraphicsEllipseItem* dot : dots) {
            // a is the item's own paint and b the stroked reference, both under the same view and
            // pixel phase.
            const Outline a = outline_alone(dot, view, false);
            const Outline b = outline_alone(dot, view, true);
            // The larger of the centre shift and the radius change must stay within half a pixel.
            const double off = std::max(QLineF(a.centre, b.centre).length(), std::abs(a.radius - b.radius));
            worst = std::max(worst, off);
            QVERIFY2(off <= 0.5, qPrintable(QString("dot at %1,%2: centre %3,%4 against %5,%6, radius %7 against %8")
                                                .arg(dot->pos().x())
                                                .arg(dot->pos().y())
                                                .arg(a.centre.x())
                                                .arg(a.centre.y())
                                                .arg(b.centre.x())
                                                .arg(b.centre.y())
                                                .arg(a.radius)
                                                .arg(b.radius)));
        }
        qInfo("largest outline shift %.3f px over %d dots", worst, int(dots.size()));
    }
};

QTEST_MAIN(PictureTest)
#include "test_picture.moc"
