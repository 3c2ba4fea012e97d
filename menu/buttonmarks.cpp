/*
 * Colours menu button outlines by state. mark_button uses grey at rest, and for on it uses black
 * or white according to the lightness of the scene's background. remark_button recolours a button
 * that is already on after the background changes. mark_one_of_three keeps at most one button of a
 * group on.
 */
#include "menu/buttonmarks.h"

#include <QAbstractGraphicsShapeItem>
#include <QGraphicsScene>
#include <QPen>

QPen button_outline(const QColor& color)
{
    // Cosmetic: one device pixel wide at any scale of the view.
    QPen pen(color);
    pen.setCosmetic(true);
    return pen;
}

namespace {

const QColor rest_color(120, 120, 120, 255);

QColor on_color(const QAbstractGraphicsShapeItem* button)
{
    const QGraphicsScene* scene = button->scene();
    // A lightness below 128 (of 255) counts as dark. A button that is in no scene is treated as
    // light and gets black.
    const bool dark = scene && scene->backgroundBrush().color().lightness() < 128;
    return dark ? QColor(255, 255, 255, 255) : QColor(0, 0, 0, 255);
}

}

void mark_button(QAbstractGraphicsShapeItem* button, bool on)
{
    button->setPen(button_outline(on ? on_color(button) : rest_color));
}

void remark_button(QAbstractGraphicsShapeItem* button)
{
    const QColor color = button->pen().color();
    // Only a black or white pen means the button is on, so a grey resting button stays grey. An on
    // button is redrawn in the colour that suits the current background.
    if (color != rest_color && (color == QColor(0, 0, 0, 255) || color == QColor(255, 255, 255, 255)))
        mark_button(button, true);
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
