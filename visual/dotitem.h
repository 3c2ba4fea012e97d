#ifndef VELORA_VISUAL_DOTITEM_H
#define VELORA_VISUAL_DOTITEM_H

#include <QGraphicsEllipseItem>
#include <QImage>
#include <QRgb>

// An ellipse item that draws itself from a cached picture where it can.
//
// Stroking an antialiased ellipse is the bulk of a frame (about 2 µs a dot,
// 700 dots). On a raster painter that only scales and moves, the dot is
// instead drawn once into a small image, keyed by its pen and brush, its
// device radius quantised to 1/4 pixel and the 1/4-pixel phase of its corner,
// and that image is blended at the whole-pixel position: outlines land within
// 1/8 pixel of where a stroke puts them. Anything else (rotation, other paint
// engines, pens that are not solid and cosmetic, very large dots) is drawn as
// QGraphicsEllipseItem draws it.
class DotItem : public QGraphicsEllipseItem
{
public:
    using QGraphicsEllipseItem::QGraphicsEllipseItem;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // Pictures held by the calling thread's cache, and dropping them (tests).
    static int cached_pictures();
    static void clear_cache();

    // What a cached picture is drawn from.
    struct Key {
        QRgb pen, brush;
        quint32 pen_width_bits;
        quint16 rx, ry; // quarter pixels
        quint8 fx, fy;  // quarter-pixel phase of the top-left corner
        bool brushed, antialiased;
        bool operator==(const Key& o) const
        {
            return pen == o.pen && brush == o.brush && pen_width_bits == o.pen_width_bits && rx == o.rx && ry == o.ry
                   && fx == o.fx && fy == o.fy && brushed == o.brushed && antialiased == o.antialiased;
        }
    };

private:
    // The picture this dot drew last and its key: a dot at rest draws the
    // same one frame after frame without looking it up. Valid only for the
    // cache generation it was taken from.
    Key last_key_{};
    QImage last_picture_;
    quint64 last_generation_ = 0;
};

#endif
