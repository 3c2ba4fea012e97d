/*
 * Names a shape item's pen colour: opaque black or grey (120,120,120) by word, anything else as
 * #AARRGGBB hex.
 */
#include "support/marks.h"

#include <QAbstractGraphicsShapeItem>
#include <QPen>

QString mark(QAbstractGraphicsShapeItem* button)
{
    const QColor c = button->pen().color();
    if (c == QColor(0, 0, 0, 255))
        return "black";
    if (c == QColor(120, 120, 120, 255))
        return "grey";
    return c.name(QColor::HexArgb);
}
