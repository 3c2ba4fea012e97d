#ifndef VELORA_MENU_BUTTONMARKS_H
#define VELORA_MENU_BUTTONMARKS_H

class QAbstractGraphicsShapeItem;
class QColor;
class QPen;

// A menu outline of the given colour, one device pixel wide at any scale.
QPen button_outline(const QColor& color);

// A menu button's outline shows its state: black while its action is in
// effect (white on a dark scene background), grey while it is at rest.
void mark_button(QAbstractGraphicsShapeItem* button, bool on);
// Gives a button marked on the colour of the scene's background as it is now.
void remark_button(QAbstractGraphicsShapeItem* button);

// Of a group of three buttons, marks button p (1 to 3) and leaves the other
// two at rest; p 0 puts all three at rest, any other p changes nothing.
void mark_one_of_three(QAbstractGraphicsShapeItem* first, QAbstractGraphicsShapeItem* second,
                       QAbstractGraphicsShapeItem* third, int p);

#endif
