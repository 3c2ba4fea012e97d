#ifndef VELORA_TESTS_MARKS_H
#define VELORA_TESTS_MARKS_H

#include <QString>

class QAbstractGraphicsShapeItem;

// A menu button's outline as a word: "black", "grey", or the colour itself
// when it is neither, so a failing comparison shows what was there.
QString mark(QAbstractGraphicsShapeItem* button);

#endif
