// The touch overlay: its signals under real event delivery through a view,
// and its placement of the item it serves.
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>

#include "menu/qgraphicsitemtouch.h"

namespace {

// A view on a scene laid out like the window's, with one served rectangle
// (40 by 30 at (-20, -15)) and its touch item. Every signal of the touch item
// is logged with the event's scene position, so tests see the order of the
// signals and that each carries the toolkit's event.
struct Stage {
    Stage()
    {
        scene.setItemIndexMethod(QGraphicsScene::NoIndex);
        scene.setSceneRect(-200, -150, 400, 300);
        view.setScene(&scene);
        view.setFixedSize(420, 320);
        served = scene.addRect(0, 0, 40, 30);
        served->setPos(-20, -15);
        touch = new QGraphicsItemTouch(served);
        watch(touch);
        view.show();
    }

    void watch(QGraphicsItemTouch* t)
    {
        auto at = [](const char* name, QPointF p) { return QString("%1 %2,%3").arg(name).arg(p.x()).arg(p.y()); };
        QObject::connect(t, &QGraphicsItemTouch::hoverEnter,
                         [=](QGraphicsSceneHoverEvent* e) { log << at("enter", e->scenePos()); });
        QObject::connect(t, &QGraphicsItemTouch::hoverLeave,
                         [=](QGraphicsSceneHoverEvent* e) { log << at("leave", e->scenePos()); });
        QObject::connect(t, &QGraphicsItemTouch::mousePress,
                         [=](QGraphicsSceneMouseEvent* e) { log << at("press", e->scenePos()); });
        QObject::connect(t, &QGraphicsItemTouch::mouseMove,
                         [=](QGraphicsSceneMouseEvent* e) { log << at("move", e->scenePos()); });
        QObject::connect(t, &QGraphicsItemTouch::mouseRelease,
                         [=](QGraphicsSceneMouseEvent* e) { log << at("release", e->scenePos()); });
    }

    QPoint port(QPointF scene_point) const { return view.mapFromScene(scene_point); }

    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) { QTest::mousePress(view.viewport(), b, {}, port(p)); }
    void release(QPointF p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(view.viewport(), b, {}, port(p));
    }
    // Pointer moves go to the viewport as the window system sends them; the
    // test library's own move without buttons only sets the cursor.
    void move(QPointF p, Qt::MouseButtons held = Qt::NoButton)
    {
        const QPoint local = port(p);
        QMouseEvent e(QEvent::MouseMove, local, view.viewport()->mapToGlobal(local), Qt::NoButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }

    QGraphicsScene scene;
    QGraphicsView view;
    QGraphicsRectItem* served;
    QGraphicsItemTouch* touch;
    QStringList log;
};

}

class TouchTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qRegisterMetaType<QGraphicsSceneMouseEvent*>();
        qRegisterMetaType<QGraphicsSceneHoverEvent*>();
    }

    void structure()
    {
        QGraphicsRectItem served(0, 0, 40, 30);
        auto* touch = new QGraphicsItemTouch(&served);
        QCOMPARE(touch->parentItem(), &served);
        QCOMPARE(touch->parent(), nullptr);
        QCOMPARE(touch->pos(), QPointF(0, 0));
        QCOMPARE(touch->flags(), QGraphicsItem::GraphicsItemFlags());
        QVERIFY(!touch->acceptHoverEvents());
        QCOMPARE(touch->acceptedMouseButtons(), served.acceptedMouseButtons());
        QCOMPARE(touch->boundingRect(), QRectF(0, 0, 40, 30).adjusted(-0.5, -0.5, 0.5, 0.5));

        // The meta-object reaches both parts.
        QCOMPARE(touch->metaObject()->className(), "QGraphicsItemTouch");
        QCOMPARE(touch->qt_metacast("QGraphicsItemTouch"), static_cast<void*>(touch));
        QCOMPARE(touch->qt_metacast("QGraphicsItem"), static_cast<void*>(static_cast<QGraphicsItem*>(touch)));
        QCOMPARE(qobject_cast<QGraphicsItem*>(static_cast<QObject*>(touch)), static_cast<QGraphicsItem*>(touch));

        // The five handlers are slots too, callable through the meta-object.
        QSignalSpy presses(touch, &QGraphicsItemTouch::mousePress);
        QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMousePress);
        QVERIFY(QMetaObject::invokeMethod(touch, "mousePressEvent", Q_ARG(QGraphicsSceneMouseEvent*, &event)));
        QCOMPARE(presses.count(), 1);
        QCOMPARE(presses.at(0).at(0).value<QGraphicsSceneMouseEvent*>(), &event);
    }

    // The press makes the touch item the grabber: the moves and the release
    // come to it wherever the pointer is.
    void press_then_release_outside()
    {
        Stage s;
        s.press(QPointF(0, 0));
        s.move(QPointF(60, 40), Qt::LeftButton);
        s.release(QPointF(100, 80));
        QCOMPARE(s.log, QStringList({"press 0,0", "move 60,40", "release 100,80"}));
    }

    void release_after_press_elsewhere()
    {
        Stage s;
        s.press(QPointF(100, 80));
        s.move(QPointF(0, 0), Qt::LeftButton);
        s.release(QPointF(0, 0));
        QCOMPARE(s.log, QStringList());
    }

    void hover_data()
    {
        QTest::addColumn<bool>("hover");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("on") << true << QStringList({"enter -10,0", "leave 60,0"});
        QTest::newRow("off (the default)") << false << QStringList();
    }

    // Crossing the item with no button held: one enter and one leave at most,
    // never a move.
    void hover()
    {
        QFETCH(bool, hover);
        QFETCH(QStringList, expected);
        Stage s;
        s.touch->setAcceptHoverEvents(hover);
        for (qreal x : {-60.0, -40.0, -10.0, 0.0, 10.0, 60.0, 80.0})
            s.move(QPointF(x, 0));
        QCOMPARE(s.log, expected);
    }

    void buttons_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::newRow("left") << Qt::LeftButton;
        QTest::newRow("right") << Qt::RightButton;
        QTest::newRow("middle") << Qt::MiddleButton;
    }

    void buttons()
    {
        QFETCH(Qt::MouseButton, button);
        Stage s;
        s.press(QPointF(5, 5), button);
        s.release(QPointF(5, 5), button);
        QCOMPARE(s.log, QStringList({"press 5,5", "release 5,5"}));
    }

    // The sensitive area is the served item's bounding rectangle, not its
    // outline: a corner of a circle still counts.
    void corner_of_a_circle()
    {
        Stage s;
        QGraphicsEllipseItem* circle = s.scene.addEllipse(0, 0, 40, 40);
        circle->setPos(50, 50);
        auto* touch = new QGraphicsItemTouch(circle);
        s.watch(touch);
        const QPointF corner(52, 52);
        QVERIFY(!circle->contains(circle->mapFromScene(corner)));
        s.press(corner);
        s.release(corner);
        QCOMPARE(s.log, QStringList({"press 52,52", "release 52,52"}));
    }

    // As a window system delivers it to a widget: press, release, double
    // click (in place of the second press), release.
    void double_click()
    {
        Stage s;
        s.press(QPointF(0, 0));
        s.release(QPointF(0, 0));
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, s.port(QPointF(0, 0)));
        s.release(QPointF(0, 0));
        QCOMPARE(s.log, QStringList({"press 0,0", "release 0,0", "press 0,0", "release 0,0"}));
    }

    void follows_the_served_item()
    {
        Stage s;
        s.touch->setParentPos(100, 50);
        QCOMPARE(s.served->pos(), QPointF(100, 50));
        QCOMPARE(s.touch->scenePos(), QPointF(100, 50));
        s.touch->setParentPos(QPointF(80, 60));
        QCOMPARE(s.served->pos(), QPointF(80, 60));
        s.touch->setParentOpacity(0.25);
        QCOMPARE(s.served->opacity(), 0.25);

        s.press(QPointF(0, 0));
        s.release(QPointF(0, 0));
        QCOMPARE(s.log, QStringList());
        s.press(QPointF(85, 65));
        s.release(QPointF(85, 65));
        QCOMPARE(s.log, QStringList({"press 85,65", "release 85,65"}));

        // A change of the served item's geometry is seen without notice.
        s.log.clear();
        s.served->setRect(0, 0, 100, 30);
        s.press(QPointF(170, 65));
        s.release(QPointF(170, 65));
        QCOMPARE(s.log, QStringList({"press 170,65", "release 170,65"}));
    }

    void deleted_with_the_served_item()
    {
        Stage s;
        s.touch->setAcceptHoverEvents(true);
        QPointer<QGraphicsItemTouch> touch(s.touch);
        QSignalSpy presses(s.touch, &QGraphicsItemTouch::mousePress);
        QSignalSpy enters(s.touch, &QGraphicsItemTouch::hoverEnter);
        delete s.served;
        QVERIFY(touch.isNull());
        QVERIFY(s.scene.items().isEmpty());
        s.move(QPointF(0, 0));
        s.press(QPointF(0, 0));
        s.release(QPointF(0, 0));
        QCOMPARE(presses.count(), 0);
        QCOMPARE(enters.count(), 0);
        QCOMPARE(s.log, QStringList());
    }

    // Not a use the window makes: without a served item the touch item is
    // inert instead of crashing.
    void without_a_served_item()
    {
        Stage s;
        auto* orphan = new QGraphicsItemTouch(nullptr);
        QCOMPARE(orphan->boundingRect(), QRectF());
        orphan->setParentPos(10, 10);
        orphan->setParentPos(QPointF(10, 10));
        orphan->setParentOpacity(0.5);
        s.scene.addItem(orphan);
        s.watch(orphan);
        s.log.clear();
        s.press(QPointF(100, 80));
        s.release(QPointF(100, 80));
        QCOMPARE(s.log, QStringList());
        QCOMPARE(orphan->pos(), QPointF(0, 0));
    }
};

QTEST_MAIN(TouchTest)
#include "test_touch.moc"
