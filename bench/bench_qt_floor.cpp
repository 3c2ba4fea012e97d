// The least a Qt window costs for what velora20 shows, as a floor for its
// processor share (bench/cpu_share.sh samples both in the same run). One
// plain widget, no scene and no items, on the same 20 ms precise timer:
//   text     the frame-rate number, worked out as velora20 does (1000 over
//            the milliseconds since the last frame, fraction dropped) and
//            repainted only when it changes: the still picture;
//   sprites  the number, and 700 dots drawn from pictures cached per
//            quarter-pixel radius into the rings' 500 x 500 area, every
//            frame: the playing picture, with no item to place or index.
//
// Usage: bench_qt_floor text|sprites   (runs until it is ended)
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int dots = 700;
const QRect rings_area(160, 70, 500, 500);
const QRect text_area(20, 18, 40, 20);

class Floor : public QWidget
{
public:
    explicit Floor(bool sprites) : sprites(sprites)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setWindowTitle("Qt floor");
        resize(820, 640);
        clock.start();
        last = clock.elapsed();
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, this, &Floor::frame);
        timer.start();
    }

private:
    void frame()
    {
        const qint64 now = clock.elapsed();
        const qint64 step = now - last;
        last = now;
        if (step > 0 && 1000 / step != rate) {
            rate = int(1000 / step);
            update(text_area);
        }
        if (sprites) {
            phase += 0.05;
            update(rings_area);
        }
    }

    const QImage& picture(int quarter_radius)
    {
        auto found = pictures.constFind(quarter_radius);
        if (found != pictures.constEnd())
            return *found;
        const double r = quarter_radius / 4.0;
        const int side = int(std::ceil(2 * r)) + 4;
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0, 0, 0));
        p.setBrush(QColor(0, 0, 0, 25));
        p.drawEllipse(QRectF(2, 2, 2 * r, 2 * r));
        return *pictures.insert(quarter_radius, image);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.fillRect(event->rect(), QColor(253, 253, 253));
        if (event->rect().intersects(text_area)) {
            p.setPen(QColor(0, 0, 0, 155));
            p.drawText(text_area, Qt::AlignLeft | Qt::AlignTop, rate < 0 ? QString("-") : QString::number(rate));
        }
        if (!sprites || !event->rect().intersects(rings_area))
            return;
        const QPointF centre = QRectF(rings_area).center();
        for (int i = 0; i < dots; ++i) {
            const int ring = i < 260 ? 0 : i < 520 ? 1 : 2;
            const int in_ring = ring == 2 ? 180 : 260;
            const double angle = (i - 260 * ring) * 2 * M_PI / in_ring;
            const double swell = 0.5 + 0.5 * std::sin(phase + i * 0.3);
            const double r = (220 - 60 * ring) * (1 + 0.1 * swell);
            const double radius = 2 + 3 * swell;
            const QImage& image = picture(int(std::lround(radius * 4)));
            p.drawImage(
                QPointF(centre.x() + r * std::sin(angle) - radius - 2, centre.y() + r * std::cos(angle) - radius - 2),
                image);
        }
    }

    const bool sprites;
    QTimer timer;
    QElapsedTimer clock;
    qint64 last;
    int rate = -1;
    double phase = 0;
    QHash<int, QImage> pictures;
};

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2 || (std::strcmp(argv[1], "text") != 0 && std::strcmp(argv[1], "sprites") != 0)) {
        std::fprintf(stderr, "usage: bench_qt_floor text|sprites\n");
        return 2;
    }
    Floor floor(std::strcmp(argv[1], "sprites") == 0);
    floor.show();
    return app.exec();
}
