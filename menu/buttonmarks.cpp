#include "menu/buttonmarks.h"

#include <QAbstractGraphicsShapeItem>
#include <QPen>

QPen button_outline(const QColor& color)
{
    // Cosmetic: one device pixel wide at any scale of the view.
    QPen pen(color);
    pen.setCosmetic(true);
    return pen;
}

void mark_button(QAbstractGraphicsShapeItem* button, bool on)
{
    button->setPen(button_outline(on ? QColor(0, 0, 0, 255) : QColor(120, 120, 120, 255)));
}

void mark_one_of_three(QAbstractGraphicsShapeItem* first, QAbstractGraphicsShapeItem* second,
                       QAbstractGraphicsShapeItem* third, int p)
{
    if (p < 0 || p > 3)
        return;
    mark_button(first, p == 1);
    mark_button(second, p == 2);
    mark_button(third, p == 3);
}
