// Edit handles: which field a drag changes, in which direction and by how
// much; the floor on radii; and drags delivered through the view, where the
// handle's mouse grab carries the moves far outside it.
#include <QGraphicsEllipseItem>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLineF>
#include <QtTest>

#include <cmath>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"

namespace {

using Slot = void (MainWindow::*)(QGraphicsSceneMouseEvent*);

const Slot move_slots[3] = {&MainWindow::interaction_menu_edit_move1, &MainWindow::interaction_menu_edit_move2,
                            &MainWindow::interaction_menu_edit_move3};

// The nine slots in press, move, release order per handle.
const Slot all_slots[9] = {&MainWindow::interaction_menu_edit_press1,   &MainWindow::interaction_menu_edit_move1,
                           &MainWindow::interaction_menu_edit_release1, &MainWindow::interaction_menu_edit_press2,
                           &MainWindow::interaction_menu_edit_move2,    &MainWindow::interaction_menu_edit_release2,
                           &MainWindow::interaction_menu_edit_press3,   &MainWindow::interaction_menu_edit_move3,
                           &MainWindow::interaction_menu_edit_release3};
const char* const slot_names[9] = {"press1",   "move1",  "release1", "press2",  "move2",
                                   "release2", "press3", "move3",    "release3"};

enum Field { Radius, Dot, Amplifier, NoField = -1 };

QGraphicsEllipseItem* handle_item(const MainWindow& w, int handle)
{
    QGraphicsEllipseItem* const items[] = {w.bass_handle, w.guitar_handle, w.high_handle};
    return items[handle - 1];
}

// The nine fields the handles edit: per band radius, dot size, amplifier.
QList<double> handle_fields(const MainWindow& w)
{
    return {w.bass_circle_radius,   w.bass_segments_radius_min,   w.bass_amplifier,
            w.guitar_circle_radius, w.guitar_segments_radius_min, w.guitar_amplifier,
            w.high_circle_radius,   w.high_segments_radius_min,   w.high_amplifier};
}

void set_band(MainWindow& w, double radius, double dot, double amplifier)
{
    w.bass_circle_radius = w.guitar_circle_radius = w.high_circle_radius = radius;
    w.bass_segments_radius_min = w.guitar_segments_radius_min = w.high_segments_radius_min = dot;
    w.bass_amplifier = w.guitar_amplifier = w.high_amplifier = amplifier;
}

// The tested handle gets its reference point (corner plus 5) at (0, 100),
// straight below the centre at distance 100; the other two sit far to the
// right, where the same moves would go the other way, so a slot that reads
// the wrong handle shows.
void place_handles(MainWindow& w, int handle)
{
    for (int h = 1; h <= 3; ++h)
        handle_item(w, h)->setPos(h == handle ? QPointF(-5, 95) : QPointF(395, -5));
}

void send(MainWindow& w, Slot slot, QPointF last, Qt::MouseButtons buttons)
{
    QGraphicsSceneMouseEvent e(QEvent::GraphicsSceneMouseMove);
    e.setLastScenePos(last);
    e.setButtons(buttons);
    (w.*slot)(&e);
}

QPointF recorded(const MainWindow& w)
{
    return QPointF(w.drag_x, w.drag_y);
}

// A step from the recorded point to the event's last position, and the sign
// of the change it makes with the reference point at (0, 100).
struct Step {
    const char* name;
    QPointF from;
    QPointF to;
    int sign;
};

const Step steps[] = {
    {"outside, towards", {0, 130}, {0, 110}, -1},
    {"outside, away", {0, 110}, {0, 130}, +1},
    {"outside, away, diagonal", {0, 110}, {30, 150}, +1},
    {"inside, towards", {0, 70}, {0, 90}, +1},
    {"inside, away", {0, 90}, {0, 70}, -1},
    // At exactly the handle's distance from the centre the pointer is inside.
    {"on the handle's distance", {0, 60}, {60, 80}, -1},
    // Only where the step ends counts: this one ends outside, nearer the handle.
    {"across the handle", {0, 80}, {0, 110}, -1},
    {"equal distances, outside", {3, 104}, {-3, 104}, 0},
    {"equal distances, inside", {3, 96}, {-3, 96}, 0},
    {"no step", {0, 130}, {0, 130}, 0},
};

struct Combination {
    const char* name;
    Qt::MouseButtons buttons;
    Field field;
};

const Combination combinations[] = {
    {"left", Qt::LeftButton, Radius},
    {"right", Qt::RightButton, Dot},
    {"left and right", Qt::LeftButton | Qt::RightButton, Amplifier},
    {"middle", Qt::MiddleButton, NoField},
    {"left and middle", Qt::LeftButton | Qt::MiddleButton, NoField},
    {"right and middle", Qt::RightButton | Qt::MiddleButton, NoField},
    {"all three", Qt::LeftButton | Qt::RightButton | Qt::MiddleButton, NoField},
    {"none", Qt::NoButton, NoField},
};

// Bass and guitar amplifiers move by a tenth of the step, the high one by all of it.
double amplifier_divisor(int handle)
{
    return handle == 3 ? 1.0 : 10.0;
}

// Compares with a relative tolerance so that a failure names the field.
bool same_fields(const QList<double>& actual, const QList<double>& expected)
{
    static const char* const names[9] = {"bass radius",   "bass dot",   "bass amplifier",
                                         "guitar radius", "guitar dot", "guitar amplifier",
                                         "high radius",   "high dot",   "high amplifier"};
    for (int i = 0; i < 9; ++i) {
        if (std::abs(actual[i] - expected[i]) > 1e-9 * std::max(1.0, std::abs(expected[i]))) {
            qWarning("%s is %.12g, expected %.12g", names[i], actual[i], expected[i]);
            return false;
        }
    }
    return true;
}
}

class HandlesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        w = new MainWindow;
        // Frames would move the handles between the events of a test.
        w->animation_timer->stop();
    }

    void cleanupTestCase() { delete w; }

    void init()
    {
        w->edit_mode = true;
        w->drag_x = 0.0;
        w->drag_y = 0.0;
    }

    void move_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPointF>("from");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<Qt::MouseButtons>("buttons");
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("change");

        for (int handle = 1; handle <= 3; ++handle) {
            for (const Step& step : steps) {
                const double d = QLineF(step.from, step.to).length();
                for (const Combination& c : combinations) {
                    double change = step.sign * d;
                    if (c.field == Amplifier)
                        change /= amplifier_divisor(handle);
                    QTest::addRow("handle %d, %s, %s", handle, step.name, c.name)
                        << handle << step.from << step.to << c.buttons << int(c.field) << change;
                }
            }
        }
    }

    void move()
    {
        QFETCH(int, handle);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        QFETCH(Qt::MouseButtons, buttons);
        QFETCH(int, field);
        QFETCH(double, change);

        place_handles(*w, handle);
        set_band(*w, 200.0, 200.0, 3.0);
        w->drag_x = from.x();
        w->drag_y = from.y();
        QList<double> expected = handle_fields(*w);
        if (field != NoField)
            expected[(handle - 1) * 3 + field] += change;

        send(*w, move_slots[handle - 1], to, buttons);

        QVERIFY(same_fields(handle_fields(*w), expected));
        QCOMPARE(recorded(*w), to);
    }

    void floor_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<Qt::MouseButtons>("buttons");
        QTest::addColumn<double>("start");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<int>("field");
        QTest::addColumn<double>("value");

        // The recorded point is (0, 130); the step to (0, 110) goes inward by 20.
        const QPointF still(0, 130), inward(0, 110);
        for (int handle = 1; handle <= 3; ++handle) {
            QTest::addRow("handle %d, left, no step", handle)
                << handle << Qt::MouseButtons(Qt::LeftButton) << 0.2 << still << int(Radius) << 0.5;
            QTest::addRow("handle %d, right, no step", handle)
                << handle << Qt::MouseButtons(Qt::RightButton) << 0.2 << still << int(Dot) << 0.5;
            QTest::addRow("handle %d, left, step below", handle)
                << handle << Qt::MouseButtons(Qt::LeftButton) << 10.0 << inward << int(Radius) << 0.5;
            QTest::addRow("handle %d, right, step below", handle)
                << handle << Qt::MouseButtons(Qt::RightButton) << 10.0 << inward << int(Dot) << 0.5;
            // The amplifiers have no floor.
            QTest::addRow("handle %d, both, no step", handle)
                << handle << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton) << 0.2 << still << int(Amplifier)
                << 0.2;
            QTest::addRow("handle %d, both, step below zero", handle)
                << handle << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton) << 1.0 << inward << int(Amplifier)
                << 1.0 - 20.0 / amplifier_divisor(handle);
            // No matching combination, no floor either.
            QTest::addRow("handle %d, middle, no step", handle)
                << handle << Qt::MouseButtons(Qt::MiddleButton) << 0.2 << still << int(Radius) << 0.2;
        }
    }

    // The other fields start below the floor as well and must stay there.
    void floor()
    {
        QFETCH(int, handle);
        QFETCH(Qt::MouseButtons, buttons);
        QFETCH(double, start);
        QFETCH(QPointF, to);
        QFETCH(int, field);
        QFETCH(double, value);

        place_handles(*w, handle);
        set_band(*w, 0.2, 0.2, 0.2);
        const int index = (handle - 1) * 3 + field;
        double* const fields[9] = {&w->bass_circle_radius,   &w->bass_segments_radius_min,   &w->bass_amplifier,
                                   &w->guitar_circle_radius, &w->guitar_segments_radius_min, &w->guitar_amplifier,
                                   &w->high_circle_radius,   &w->high_segments_radius_min,   &w->high_amplifier};
        *fields[index] = start;
        QList<double> expected = handle_fields(*w);
        expected[index] = value;
        w->drag_x = 0.0;
        w->drag_y = 130.0;

        send(*w, move_slots[handle - 1], to, buttons);

        QVERIFY(same_fields(handle_fields(*w), expected));
    }

    void records_only_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("edit");
        for (int slot = 0; slot < 9; ++slot) {
            QTest::addRow("%s, edit off", slot_names[slot]) << slot << false;
            // Presses and releases never change a field.
            if (slot % 3 != 1)
                QTest::addRow("%s, edit on", slot_names[slot]) << slot << true;
        }
    }

    // An outward step with the left button, from below the radius floor:
    // only the recorded point may change.
    void records_only()
    {
        QFETCH(int, slot);
        QFETCH(bool, edit);
        const int handle = slot / 3 + 1;

        w->edit_mode = edit;
        place_handles(*w, handle);
        set_band(*w, 0.2, 0.2, 0.2);
        const QList<double> before = handle_fields(*w);
        w->drag_x = 0.0;
        w->drag_y = 110.0;

        send(*w, all_slots[slot], QPointF(7.5, 130.25), Qt::LeftButton);

        QVERIFY(same_fields(handle_fields(*w), before));
        QCOMPARE(recorded(*w), QPointF(7.5, 130.25));
    }

    void without_an_event_data()
    {
        QTest::addColumn<int>("slot");
        for (int slot = 0; slot < 9; ++slot)
            QTest::addRow("%s", slot_names[slot]) << slot;
    }

    // Reached through the meta-object with no event: nothing to act on, and
    // nothing changes.
    void without_an_event()
    {
        QFETCH(int, slot);
        place_handles(*w, slot / 3 + 1);
        set_band(*w, 0.2, 0.2, 0.2);
        const QList<double> before = handle_fields(*w);
        w->drag_x = 3.0;
        w->drag_y = 4.0;

        const QByteArray name = QByteArray("interaction_menu_edit_") + slot_names[slot];
        QVERIFY(QMetaObject::invokeMethod(w, name.constData(), Q_ARG(QGraphicsSceneMouseEvent*, nullptr)));

        QVERIFY(same_fields(handle_fields(*w), before));
        QCOMPARE(recorded(*w), QPointF(3, 4));
    }

    // One recorded point serves all three handles.
    void recorded_point_is_shared()
    {
        place_handles(*w, 2);
        set_band(*w, 200.0, 200.0, 3.0);

        send(*w, &MainWindow::interaction_menu_edit_press1, QPointF(0, 110), Qt::LeftButton);
        send(*w, &MainWindow::interaction_menu_edit_move2, QPointF(0, 130), Qt::LeftButton);
        QCOMPARE(w->guitar_circle_radius, 220.0);
        QCOMPARE(w->bass_circle_radius, 200.0);

        send(*w, &MainWindow::interaction_menu_edit_release3, QPointF(5, 5), Qt::NoButton);
        QCOMPARE(recorded(*w), QPointF(5, 5));
    }

    void drag_on_the_view_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<Qt::MouseButtons>("buttons");
        QTest::addColumn<int>("field");
        for (int handle = 1; handle <= 3; ++handle) {
            QTest::addRow("handle %d, left", handle) << handle << Qt::MouseButtons(Qt::LeftButton) << int(Radius);
            QTest::addRow("handle %d, right", handle) << handle << Qt::MouseButtons(Qt::RightButton) << int(Dot);
            QTest::addRow("handle %d, left and right", handle)
                << handle << Qt::MouseButtons(Qt::LeftButton | Qt::RightButton) << int(Amplifier);
        }
    }

    // Press on the handle where the frame put it, drag straight out far past
    // it, release. Each move applies the step between the two events before
    // it, so the last move's step is not applied.
    void drag_on_the_view()
    {
        QFETCH(int, handle);
        QFETCH(Qt::MouseButtons, buttons);
        QFETCH(int, field);

        MainWindow window;
        window.animation_timer->stop();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.edit_mode = true;
        window.draw_animation();

        QGraphicsView* view = window.ui->graphicsView;
        QWidget* viewport = view->viewport();
        QGraphicsEllipseItem* item = handle_item(window, handle);
        const QPointF centre = item->pos() + QPointF(10, 10);
        const QPointF outward = centre / QLineF(QPointF(), centre).length();

        QList<QPoint> at;
        QList<QPointF> scene_at;
        for (int i = 0; i < 4; ++i) {
            at << view->mapFromScene(centre + outward * (40.0 * i));
            scene_at << view->mapToScene(at.last());
        }
        const double travelled = QLineF(scene_at[0], scene_at[1]).length() + QLineF(scene_at[1], scene_at[2]).length();
        QList<double> expected = handle_fields(window);
        expected[(handle - 1) * 3 + field] += field == Amplifier ? travelled / amplifier_divisor(handle) : travelled;

        const QList<Qt::MouseButton> held = buttons == Qt::MouseButtons(Qt::LeftButton | Qt::RightButton)
                                                ? QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}
                                                : QList<Qt::MouseButton>{Qt::MouseButton(buttons.toInt())};
        for (Qt::MouseButton b : held)
            QTest::mousePress(viewport, b, Qt::NoModifier, at[0]);
        for (int i = 1; i < 4; ++i)
            QTest::mouseMove(viewport, at[i]);
        for (Qt::MouseButton b : held)
            QTest::mouseRelease(viewport, b, Qt::NoModifier, at[3]);

        QVERIFY(same_fields(handle_fields(window), expected));
        QCOMPARE(recorded(window), scene_at[3]);

        // The next frame puts the handle on the new rest circle.
        window.draw_animation();
        const double radius = expected[(handle - 1) * 3 + Radius];
        const QPointF moved = item->pos() + QPointF(10, 10);
        QVERIFY2(
            std::abs(QLineF(QPointF(), moved).length() - radius) < 1e-3,
            qPrintable(
                QString("handle centre at %1, ring radius %2").arg(QLineF(QPointF(), moved).length()).arg(radius)));
    }

private:
    MainWindow* w = nullptr;
};

QTEST_MAIN(HandlesTest)
#include "test_handles.moc"
