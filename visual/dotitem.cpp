#include "visual/dotitem.h"

#include <QHash>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>
#include <cstring>

// Found by argument-dependent lookup: the key's class lives in the global namespace.
static size_t qHash(const DotItem::Key& k, size_t seed = 0)
{
    return qHashMulti(seed, k.pen, k.brush, k.pen_width_bits, k.rx, k.ry, k.fx, k.fy, k.brushed, k.antialiased);
}

namespace {

// Beyond this device radius a dot is drawn directly: such dots are few, and
// their pictures would be large.
constexpr double largest_cached_radius = 48.0;
// The cache is emptied when it grows past this many bytes of pictures. Music
// at the default settings fills about 1,500 pictures, a few MB.
constexpr qint64 cache_limit_bytes = 48ll << 20;
// Transparent border around the ellipse: half the outline plus the
// antialiasing ramp, rounded up.
constexpr int pad = 2;

using Key = DotItem::Key;

struct Cache {
    QHash<Key, QImage> pictures;
    QImage scratch;
    qint64 bytes = 0;
    // Bumped whenever pictures are dropped; starts above a dot's 0.
    quint64 generation = 1;
};

// Per thread: a scene may be rendered from a thread of its own into an image.
Cache& cache()
{
    thread_local Cache c;
    return c;
}

QImage draw_picture(Cache& c, const Key& k, const QPen& pen, const QBrush& brush)
{
    const double rx = k.rx / 4.0, ry = k.ry / 4.0;
    const double x0 = pad + k.fx / 4.0, y0 = pad + k.fy / 4.0;
    const int w = int(std::ceil(x0 + 2 * rx)) + pad;
    const int h = int(std::ceil(y0 + 2 * ry)) + pad;
    // Drawn on one scratch image and copied out: a painter on a new image
    // builds that image a paint engine of its own, which the picture would
    // then carry in the cache.
    if (c.scratch.width() < w || c.scratch.height() < h)
        c.scratch = QImage(std::max(w, c.scratch.width()), std::max(h, c.scratch.height()),
                           QImage::Format_ARGB32_Premultiplied);
    if (c.scratch.isNull())
        return QImage();
    const QRect area(0, 0, w, h);
    QPainter p(&c.scratch);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(area, Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setRenderHint(QPainter::Antialiasing, k.antialiased);
    p.setPen(pen);
    p.setBrush(k.brushed ? brush : QBrush());
    p.drawEllipse(QRectF(x0, y0, 2 * rx, 2 * ry));
    p.end();
    return c.scratch.copy(area);
}

}

void DotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    const QTransform& t = painter->worldTransform();
    const QPen& item_pen = pen();
    const QBrush& item_brush = brush();
    const bool simple_brush = item_brush.style() == Qt::SolidPattern || item_brush.style() == Qt::NoBrush;
    const bool simple_pen = item_pen.style() == Qt::SolidLine && item_pen.isCosmetic() && item_pen.isSolid();
    const QRectF r = rect();
    if (t.type() > QTransform::TxScale || !simple_pen || !simple_brush || spanAngle() != 360 * 16
        || (option->state & QStyle::State_Selected) || painter->paintEngine()->type() != QPaintEngine::Raster
        || r.isEmpty() || t.m11() <= 0 || t.m22() <= 0) {
        QGraphicsEllipseItem::paint(painter, option, widget);
        return;
    }
    const QRectF device = t.mapRect(r);
    const double rx = device.width() / 2, ry = device.height() / 2;
    if (rx > largest_cached_radius || ry > largest_cached_radius) {
        QGraphicsEllipseItem::paint(painter, option, widget);
        return;
    }

    // Whole pixel and quarter-pixel phase of the corner, the radius to the
    // nearest quarter pixel, both about the centre the stroke would have.
    const quint16 qrx = quint16(std::lround(rx * 4)), qry = quint16(std::lround(ry * 4));
    const double cx = device.center().x() - qrx / 4.0, cy = device.center().y() - qry / 4.0;
    double ix = std::floor(cx), iy = std::floor(cy);
    long fx = std::lround((cx - ix) * 4), fy = std::lround((cy - iy) * 4);
    if (fx == 4) {
        fx = 0;
        ix += 1;
    }
    if (fy == 4) {
        fy = 0;
        iy += 1;
    }
    const float width = float(item_pen.widthF());
    quint32 width_bits;
    std::memcpy(&width_bits, &width, sizeof width_bits);
    const Key key{item_pen.color().rgba(),
                  item_brush.style() == Qt::NoBrush ? 0u : item_brush.color().rgba(),
                  width_bits,
                  qrx,
                  qry,
                  quint8(fx),
                  quint8(fy),
                  item_brush.style() != Qt::NoBrush,
                  painter->testRenderHint(QPainter::Antialiasing)};

    Cache& c = cache();
    if (last_generation_ != c.generation || !(last_key_ == key)) {
        auto found = c.pictures.constFind(key);
        if (found == c.pictures.constEnd()) {
            const QImage picture = draw_picture(c, key, item_pen, item_brush);
            if (picture.isNull()) {
                QGraphicsEllipseItem::paint(painter, option, widget);
                return;
            }
            if (c.bytes + picture.sizeInBytes() > cache_limit_bytes)
                clear_cache();
            c.bytes += picture.sizeInBytes();
            found = c.pictures.insert(key, picture);
        }
        last_key_ = key;
        last_picture_ = *found;
        last_generation_ = c.generation;
    }
    const QPointF corner(ix - pad, iy - pad);
    if (t.type() <= QTransform::TxTranslate) {
        // Moved back by the translation the painter adds; the raster engine
        // rounds the sum to the same whole pixel. The painter's transform is
        // then left alone instead of set away and back for each dot
        // (bench/frame_in_x.sh times the repaint).
        painter->drawImage(corner - QPointF(t.dx(), t.dy()), last_picture_);
        return;
    }
    const QTransform saved = t;
    painter->setWorldTransform(QTransform());
    painter->drawImage(corner, last_picture_);
    painter->setWorldTransform(saved);
}

int DotItem::cached_pictures()
{
    return int(cache().pictures.size());
}

void DotItem::clear_cache()
{
    cache().pictures.clear();
    cache().bytes = 0;
    ++cache().generation;
}
