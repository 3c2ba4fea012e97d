/*
 * Draws playback progress as a filled share of the bar and turns left-button presses and drags
 * into seek requests. Both mouse handlers go through seek_to_pointer, which maps the pointer with
 * place_at, moves the bar at once through show_place and then emits seek_requested.
 */
#include "app/seekbar.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int bar_height = 6;

}

SeekBar::SeekBar(QWidget* parent) : QWidget(parent)
{
    setObjectName("seek_bar");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

QSize SeekBar::sizeHint() const
{
    return {100, bar_height};
}

void SeekBar::show_place(qint64 position_ms, qint64 length_ms)
{
    // Every non-positive length is stored as -1, so a repeat call with an unknown length compares
    // equal and skips the repaint.
    const qint64 length = length_ms > 0 ? length_ms : -1;
    const qint64 position = length > 0 ? qBound<qint64>(0, position_ms, length) : 0;
    if (position == position_ && length == length_)
        return;
    position_ = position;
    length_ = length;
    update();
}

qint64 SeekBar::place_at(int x) const
{
    if (length_ <= 0 || width() <= 0)
        return 0;
    // Example: x = 150 on a 300-pixel bar over 200000 ms gives 100000 ms; a pointer past either
    // edge clamps to 0 or the length.
    return qBound<qint64>(0, qint64(double(x) / width() * double(length_)), length_);
}

void SeekBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Mid));
    if (length_ <= 0)
        return;
    const int done = int(double(position_) / double(length_) * width());
    painter.fillRect(QRect(0, 0, done, height()), palette().color(QPalette::Highlight));
}

void SeekBar::mousePressEvent(QMouseEvent* event)
{
    seek_to_pointer(event);
}

void SeekBar::mouseMoveEvent(QMouseEvent* event)
{
    // Only a drag: the move events come with a button held.
    if (event->buttons() & Qt::LeftButton)
        seek_to_pointer(event);
}

void SeekBar::seek_to_pointer(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton && !(event->buttons() & Qt::LeftButton))
        return;
    if (length_ <= 0)
        return;
    const qint64 target = place_at(int(event->position().x()));
    show_place(target, length_);
    emit seek_requested(target);
}
