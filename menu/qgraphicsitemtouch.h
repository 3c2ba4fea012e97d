#ifndef VELORA_MENU_QGRAPHICSITEMTOUCH_H
#define VELORA_MENU_QGRAPHICSITEMTOUCH_H

#include <QGraphicsItem>
#include <QObject>
#include <QPointF>
#include <QRectF>

class QGraphicsSceneHoverEvent;
class QGraphicsSceneMouseEvent;
class QPainter;
class QStyleOptionGraphicsItem;
class QWidget;

// An invisible child item that gives the item it serves (its parent item)
// signals: it covers the parent's bounding rectangle, draws nothing, and
// re-emits the hover and mouse events that reach it with the same event
// object. The parent owns it; deleting the parent deletes it and its
// connections.
//
// Because it accepts every press it receives, it becomes the mouse grabber:
// moves and the release of that press come to it wherever the pointer goes.
// Hover signals need setAcceptHoverEvents(true) on the touch item.
//
// Without a parent item (not a use the window makes) it is inert: its bounding
// rectangle is empty, so nothing can hit it, and setParentPos and
// setParentOpacity do nothing.
//
// GUI thread only; the event pointers are valid during the emission only.
class QGraphicsItemTouch : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit QGraphicsItemTouch(QGraphicsItem* parent);

    // The parent's rectangle, read at each call: the touch area follows the
    // parent's geometry without being told.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    void setParentOpacity(qreal opacity);
    void setParentPos(qreal x, qreal y);
    void setParentPos(const QPointF& pos);

signals:
    void hoverEnter(QGraphicsSceneHoverEvent* event);
    void hoverLeave(QGraphicsSceneHoverEvent* event);
    void mousePress(QGraphicsSceneMouseEvent* event);
    void mouseMove(QGraphicsSceneMouseEvent* event);
    void mouseRelease(QGraphicsSceneMouseEvent* event);

public slots:
    // Each only emits its signal. The event keeps the accepted state the scene
    // gave it, so a press makes this item the grabber; the base handlers are
    // not called (they would ignore the press and lose the grab).
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
};

#endif
