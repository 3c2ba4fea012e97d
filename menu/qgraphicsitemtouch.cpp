/*
 * Makes the invisible touch item work. Its area is its parent's bounding rectangle, read anew at
 * each call. It paints nothing. Its setParent methods pass opacity and position on to the parent.
 * Each event handler only re-emits its event as the matching signal.
 */
#include "menu/qgraphicsitemtouch.h"

// The QObject side has no parent, so its lifetime follows the QGraphicsItem parent, which deletes
// its child items.
QGraphicsItemTouch::QGraphicsItemTouch(QGraphicsItem* parent) : QObject(nullptr), QGraphicsItem(parent)
{}

QRectF QGraphicsItemTouch::boundingRect() const
{
    const QGraphicsItem* served = parentItem();
    return served ? served->boundingRect() : QRectF();
}

void QGraphicsItemTouch::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{}

void QGraphicsItemTouch::setParentOpacity(qreal opacity)
{
    if (QGraphicsItem* served = parentItem())
        served->setOpacity(opacity);
}

void QGraphicsItemTouch::setParentPos(qreal x, qreal y)
{
    setParentPos(QPointF(x, y));
}

void QGraphicsItemTouch::setParentPos(const QPointF& pos)
{
    if (QGraphicsItem* served = parentItem())
        served->setPos(pos);
}

void QGraphicsItemTouch::hoverEnterEvent(QGraphicsSceneHoverEvent* event)
{
    emit hoverEnter(event);
}

void QGraphicsItemTouch::hoverLeaveEvent(QGraphicsSceneHoverEvent* event)
{
    emit hoverLeave(event);
}

void QGraphicsItemTouch::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    emit mousePress(event);
}

void QGraphicsItemTouch::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    emit mouseMove(event);
}

void QGraphicsItemTouch::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    emit mouseRelease(event);
}
