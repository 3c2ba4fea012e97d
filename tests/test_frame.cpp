// The animation frame, driven by spectra and clock readings the tests set.
#include <QGraphicsEllipseItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPen>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <climits>
#include <iterator>
#include <cmath>

#include "app/mainwindow.h"
#include "menu/qgraphicsitemtouch.h"
#include "support/audiofiles.h"

namespace {

// band() maps Bass and Guitar explicitly and treats every other id, High included, as the high
// ring through its default branch.
enum BandId { Bass, Guitar, High };

// One ring with the parameters that shape it, as the frame reads them.
struct Band {
    // ring, T and peak are references into the window, so a Band must not outlive its MainWindow,
    // and writing b.T changes the threshold the next frame reads.
    QList<QGraphicsEllipseItem*>& ring;
    int first_bin;
    // R, S, A and D are copied when band() runs, so a Band built before a frame sees only the
    // values from that moment.
    double R, S, A, D;
    double& T;
    double& peak;
    QGraphicsEllipseItem* handle;
    QGraphicsEllipseItem* marker;
    // Angle in degrees at which the tests expect each band's handle; bass at 360 is the same point
    // as 0.
    double handle_degrees;
    QColor pen, brush;
};

// Braced initialisers follow Band's member order; the bass ring always starts at bin 0, while the
// other two read their first bin from the window.
Band band(MainWindow& w, int id)
{
    switch (id) {
    case Bass:
        return {w.bass_ring,
                0,
                w.bass_circle_radius,
                w.bass_segments_radius_min,
                w.bass_amplifier,
                w.bass_segments_radius_amplifier,
                w.bass_treshold,
                w.bass_peak,
                w.bass_handle,
                w.bass_marker,
                360.0,
                w.bass_pen_color,
                w.bass_brush_color};
    case Guitar:
        return {w.guitar_ring,
                w.guitar_first_bin,
                w.guitar_circle_radius,
                w.guitar_segments_radius_min,
                w.guitar_amplifier,
                w.guitar_segments_radius_amplifier,
                w.guitar_treshold,
                w.guitar_peak,
                w.guitar_handle,
                w.guitar_marker,
                239.976,
                w.guitar_pen_color,
                w.guitar_brush_color};
    default:
        return {w.high_ring,
                w.high_first_bin,
                w.high_circle_radius,
                w.high_segments_radius_min,
                w.high_amplifier,
                w.high_segments_radius_amplifier,
                w.high_treshold,
                w.high_peak,
                w.high_handle,
                w.high_marker,
                119.9988,
                w.high_pen_color,
                w.high_brush_color};
    }
}

// Centre in the item's parent coordinates: position plus rect centre; with the rect's top-left at
// (0, 0) this is pos + (s, s).
QPointF centre(const QGraphicsEllipseItem* item)
{
    return item->pos() + item->rect().center();
}

// The dots are circles, so half the rect width is their radius.
double dot_radius(const QGraphicsEllipseItem* item)
{
    return item->rect().width() / 2;
}

// A window whose frames run only when a test calls them, on a clock the test sets.
struct Frame {
    // Stops the window's timer so frames run only through explicit draw_animation calls, and
    // routes the frame clock to `now`, read each time a frame asks.
    Frame()
    {
        window.animation_timer->stop();
        window.read_frame_clock = [this]() { return now; };
        // Clears the previous frame time so the first frame's timing starts from a known value.
        window.last_frame_time = 0;
    }
    // Releases the FMOD system held by the window when the fixture ends.
    ~Frame() { FMOD_System_Release(window.system); }

    // Writes the same level into every spectrum bin, 0 to spectrum_size - 1.
    void fill(float value)
    {
        for (int i = 0; i < window.spectrum_size; ++i)
            window.spectrum[i] = value;
    }

    MainWindow window;
    // Clock reading in milliseconds; tests advance it by hand, typically 20 ms per frame.
    qint64 now = 1000;
};

// Segment j of a ring of n is centred at r (sin θ, cos θ) with the dot radius s.
void check_segment(const QGraphicsEllipseItem* item, int j, int n, double r, double s, const char* what)
{
    // Segment j sits j/n of a full turn from segment 0, e.g. j = 25 of n = 100 gives π/2, so its
    // centre should be (r, 0); segment 0 should be at (0, r).
    const double theta = double(j) / n * 2 * M_PI;
    const QPointF c = centre(item);
    const QString where = QString("%1, segment %2: centre (%3, %4), radius %5; expected r %6, s %7")
                              .arg(what)
                              .arg(j)
                              .arg(c.x())
                              .arg(c.y())
                              .arg(dot_radius(item))
                              .arg(r)
                              .arg(s);
    // Position allows 1e-3 because it goes through sin and cos, while the radius below must match
    // to 1e-9.
    QVERIFY2(std::abs(c.x() - r * std::sin(theta)) < 1e-3 && std::abs(c.y() - r * std::cos(theta)) < 1e-3,
             qPrintable(where));
    QVERIFY2(std::abs(dot_radius(item) - s) < 1e-9, qPrintable(where));
    // Size must come from the rect and placement from pos, never from a shifted rect.
    QCOMPARE(item->rect().topLeft(), QPointF(0, 0));
}

// Shared _data body giving the band tests one row per ring, in an "id" column.
void add_band_rows()
{
    QTest::addColumn<int>("id");
    QTest::newRow("bass") << int(Bass);
    QTest::newRow("guitar") << int(Guitar);
    QTest::newRow("high") << int(High);
}

}

// One change to a frame's inputs, made between two frames.
struct InputChange {
    // Used as the row tag in the data function that iterates this table.
    const char* name;
    // Plain function pointer, so only lambdas without captures fit; each one changes the window in
    // place.
    void (*apply)(MainWindow& w);
};

// Each entry alters exactly one input of the next frame, except the last, which alters two.
const InputChange input_changes[] = {
    {"bass bin", [](MainWindow& w) { w.spectrum[3] = 0.5f; }},
    {"high bin", [](MainWindow& w) { w.spectrum[w.high_first_bin + 7] = 0.01f; }},
    {"kick", [](MainWindow& w) { w.spectrum[w.kick_segment] = 0.2f; }},
    {"circle radius", [](MainWindow& w) { w.guitar_circle_radius = 200.0; }},
    {"threshold", [](MainWindow& w) { w.high_treshold = -1.0; }},
    {"first bin", [](MainWindow& w) { w.guitar_first_bin = 0; }},
    {"pen colour", [](MainWindow& w) { w.bass_pen_color = QColor(10, 20, 30, 40); }},
    {"brush colour", [](MainWindow& w) { w.high_brush_color = QColor(50, 60, 70, 80); }},
    {"edit mode", [](MainWindow& w) { w.edit_mode = true; }},
    {"peak in edit mode",
     [](MainWindow& w) {
         // Edit mode comes with the peak change so the markers, visible only in edit mode, show
         // it.
         w.edit_mode = true;
         w.bass_peak = 0.3;
     }},
};

// Everything a frame sets on the dots, handles and markers.
QList<QVariant> dot_state(const MainWindow& w)
{
    // Positions, rects, pen and brush colours and opacity of every item, in a fixed order: ring
    // segments, then handles, then markers; two windows compare equal only if every item matches.
    QList<QVariant> state;
    // QList's + concatenates the three rings in bass, guitar, high order.
    QList<QGraphicsEllipseItem*> items = w.bass_ring + w.guitar_ring + w.high_ring;
    items << w.bass_handle << w.guitar_handle << w.high_handle << w.bass_marker << w.guitar_marker << w.high_marker;
    for (const QGraphicsEllipseItem* item : items)
        state << item->pos() << item->rect() << item->pen().color() << item->brush().color() << item->opacity();
    return state;
}

class FrameTest : public QObject
{
    Q_OBJECT
private slots:
    void silence_rests_every_segment_data() { add_band_rows(); }
    // Colours are changed before the first frame to show that a frame applies the window's current
    // colours.
    void silence_rests_every_segment()
    {
        QFETCH(int, id);
        Frame f;
        f.window.bass_pen_color = QColor(1, 2, 3, 4);
        f.window.guitar_brush_color = QColor(5, 6, 7, 8);
        f.window.draw_animation();

        // Built after the frame so b.pen and b.brush hold the values set above.
        const Band b = band(f.window, id);
        QVERIFY(!b.ring.isEmpty());
        for (int j = 0; j < b.ring.size(); ++j) {
            check_segment(b.ring[j], j, b.ring.size(), b.R, b.S, "rest");
            QCOMPARE(b.ring[j]->pen().color(), b.pen);
            QCOMPARE(b.ring[j]->pen().style(), Qt::SolidLine);
            QCOMPARE(b.ring[j]->brush().color(), b.brush);
            QCOMPARE(b.ring[j]->brush().style(), Qt::SolidPattern);
        }
        // Silence must leave the peak untouched at zero.
        QCOMPARE(b.peak, 0.0);
    }

    // A value equal to the threshold stays at rest; the next float above it moves.
    void threshold_is_strict_data() { add_band_rows(); }
    void threshold_is_strict()
    {
        QFETCH(int, id);
        Frame f;
        Band b = band(f.window, id);
        // Writes the window's threshold through the reference.
        b.T = 0.25;
        const int j = 3;
        // Smallest float greater than 0.25, the least value that can exceed the threshold.
        const float above = std::nextafter(0.25f, 1.0f);
        // Segment j reads bin first_bin + j, so bins j and j + 1 drive segments j and j + 1.
        f.window.spectrum[b.first_bin + j] = 0.25f;
        f.window.spectrum[b.first_bin + j + 1] = above;
        f.window.draw_animation();

        const int n = b.ring.size();
        check_segment(b.ring[j], j, n, b.R, b.S, "equal");
        // With value v the segment moves to radius (v·A + 1)·R and grows to (v·D + 1)·S; v = 0
        // gives the rest values R and S.
        check_segment(b.ring[j + 1], j + 1, n, float((above * b.A + 1) * b.R), (above * b.D + 1) * b.S, "above");
        // Only the segment whose own bin changed may move; j + 2 reads a silent bin.
        check_segment(b.ring[j + 2], j + 2, n, b.R, b.S, "neighbour");
    }

    // The rows match a swell factor of 1 + 5 × kick value once the value exceeds the kick
    // threshold: 0.1 gives 1.5 and 0.2 gives 2.0.
    void kick_data()
    {
        QTest::addColumn<int>("kick_bin");
        QTest::addColumn<float>("kick_value");
        QTest::addColumn<double>("kick_treshold");
        QTest::addColumn<double>("factor");
        QTest::newRow("kick 0.1") << 17 << 0.1f << 0.06 << 1.5;
        // 0.0625 is exact in both float and double, so value and threshold are truly equal and the
        // factor stays 1.
        QTest::newRow("equal to threshold") << 17 << 0.0625f << 0.0625 << 1.0;
        QTest::newRow("below threshold") << 17 << 0.05f << 0.06 << 1.0;
        // Bin 1000 lies beyond the 100-segment bass ring, yet it still drives the kick.
        QTest::newRow("kick bin outside the bass ring") << 1000 << 0.2f << 0.06 << 2.0;
        // Bins outside the spectrum are never read: they count as 0.
        QTest::newRow("kick bin 4096") << 4096 << 0.0f << 0.06 << 1.0;
        // Out-of-range kick bins, above the spectrum or negative, must give factor 1.
        QTest::newRow("kick bin 5000") << 5000 << 0.0f << 0.06 << 1.0;
        QTest::newRow("kick bin -1") << -1 << 0.0f << 0.06 << 1.0;
        QTest::newRow("kick bin INT_MIN") << INT_MIN << 0.0f << 0.06 << 1.0;
    }
    void kick()
    {
        QFETCH(int, kick_bin);
        QFETCH(float, kick_value);
        QFETCH(double, kick_treshold);
        QFETCH(double, factor);
        Frame f;
        f.window.kick_segment = kick_bin;
        f.window.kick_treshold = kick_treshold;
        // Only in-range bins are written; the other rows rely on the frame never reading them.
        if (kick_bin >= 0 && kick_bin < f.window.spectrum_size)
            f.window.spectrum[kick_bin] = kick_value;
        const float v = 0.05f;
        // A second moving segment shows that the kick multiplies a reacting segment's radius as
        // well.
        f.window.spectrum[40] = v;
        f.window.draw_animation();

        const Band b = band(f.window, Bass);
        const int n = b.ring.size();
        QCOMPARE(n, 100);
        // A silent segment swells with the kick (to 180 with the defaults), the
        // kick bin's own segment by its value and the kick together.
        check_segment(b.ring[0], 0, n, b.R * factor, b.S, "silent");
        check_segment(b.ring[40], 40, n, float((v * b.A + 1) * b.R * factor), (v * b.D + 1) * b.S, "loud");
        // The kick bin's own segment is checked only when it lies inside the ring and the kick
        // fired.
        if (kick_bin == 17 && factor != 1.0)
            check_segment(b.ring[17], 17, n, float((kick_value * b.A + 1) * b.R * factor), (kick_value * b.D + 1) * b.S,
                          "kick bin");
        // The kick is the bass ring's alone.
        const Band g = band(f.window, Guitar);
        // Guitar segment 0 must stay at the plain rest radius whatever the kick does.
        check_segment(g.ring[0], 0, g.ring.size(), g.R, g.S, "guitar");
    }

    // Segments whose bins fall outside the spectrum stay at rest; the others react.
    void bins_outside_the_spectrum_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("first_bin");
        QTest::addColumn<int>("first_moving");
        QTest::addColumn<int>("end_moving");
        // Guitar segments 0–95 read bins 4000–4095 and move; from 96 on their bins lie past the
        // end.
        QTest::newRow("guitar past the end") << int(Guitar) << 4000 << 0 << 96;
        // High segments 0–9 read bins −10 to −1, so only segments 10–299 move.
        QTest::newRow("high before the start") << int(High) << -10 << 10 << 300;
        // INT_MAX + j cannot be formed in int, and no segment may move; INT_MIN likewise moves
        // none.
        QTest::newRow("high at INT_MAX") << int(High) << INT_MAX << 0 << 0;
        QTest::newRow("guitar at INT_MIN") << int(Guitar) << INT_MIN << 0 << 0;
    }
    void bins_outside_the_spectrum()
    {
        QFETCH(int, id);
        QFETCH(int, first_bin);
        QFETCH(int, first_moving);
        QFETCH(int, end_moving);
        Frame f;
        (id == Guitar ? f.window.guitar_first_bin : f.window.high_first_bin) = first_bin;
        const float v = 0.5f;
        // Every bin is loud, so any segment at rest proves its bin was treated as outside the
        // spectrum.
        f.fill(v);
        f.window.draw_animation();

        const Band b = band(f.window, id);
        const int n = b.ring.size();
        // Both the guitar and high rings have 300 segments.
        QCOMPARE(n, 300);
        for (int j = 0; j < n; ++j) {
            if (j >= first_moving && j < end_moving)
                check_segment(b.ring[j], j, n, float((v * b.A + 1) * b.R), (v * b.D + 1) * b.S, "inside");
            else
                check_segment(b.ring[j], j, n, b.R, b.S, "outside");
        }
    }

    // Peaks only grow; in edit mode handles sit on the rest circles at their
    // angles and markers where a segment at the peak would be.
    void peaks_handles_and_markers()
    {
        Frame f;
        MainWindow& w = f.window;
        w.edit_mode = true;
        // Bin 5 drives bass segment 5; the guitar bin is that ring's segment 7 and the high bin
        // its last segment, 299.
        w.spectrum[5] = 0.04f;
        w.spectrum[w.guitar_first_bin + 7] = 0.003f;
        w.spectrum[w.high_first_bin + 299] = 0.002f;
        w.draw_animation();
        // A second frame with lower levels: the peaks must keep the first frame's maxima, and 0.01
        // in bin 6 stays below the bass peak of 0.04.
        f.fill(0.0f);
        w.spectrum[6] = 0.01f;
        w.draw_animation();

        // Peaks hold the float levels widened to double, hence double(0.04f) rather than 0.04.
        QCOMPARE(w.bass_peak, double(0.04f));
        QCOMPARE(w.guitar_peak, double(0.003f));
        QCOMPARE(w.high_peak, double(0.002f));

        for (int id : {Bass, Guitar, High}) {
            const Band b = band(w, id);
            const double phi = b.handle_degrees * M_PI / 180;
            QCOMPARE(b.handle->opacity(), 0.8);
            QCOMPARE(b.marker->opacity(), 0.4);
            // A 20 × 20 rect at the origin, so the handle's radius is 10.
            QCOMPARE(b.handle->rect(), QRectF(0, 0, 20, 20));
            const QPointF h = centre(b.handle);
            QVERIFY2(std::abs(h.x() - b.R * std::sin(phi)) < 1e-3 && std::abs(h.y() - b.R * std::cos(phi)) < 1e-3,
                     qPrintable(QString("handle at (%1, %2)").arg(h.x()).arg(h.y())));
            QCOMPARE(b.handle->pen().color(), QColor(255, 255, 255, 100));
            QCOMPARE(b.handle->brush().color(), QColor(255, 0, 0, 190));
            QCOMPARE(b.handle->brush().style(), Qt::SolidPattern);

            // Where a segment at the peak level would sit, e.g. bass with peak 0.04f at radius
            // (0.04·A + 1)·R on the handle's angle.
            const double r = (b.peak * b.A + 1) * b.R;
            const double s = (b.peak * b.D + 1) * b.S;
            const QPointF m = centre(b.marker);
            QVERIFY2(std::abs(m.x() - r * std::sin(phi)) < 1e-3 && std::abs(m.y() - r * std::cos(phi)) < 1e-3,
                     qPrintable(QString("marker at (%1, %2), expected r %3").arg(m.x()).arg(m.y()).arg(r)));
            QVERIFY(std::abs(dot_radius(b.marker) - s) < 1e-9);
            QCOMPARE(b.marker->pen().color(), QColor(255, 0, 0, 190));
            QCOMPARE(b.marker->brush().color(), QColor(255, 255, 255, 100));
        }
        // The guitar and high handles are a hair off 240 and 120 degrees.
        const QPointF at_240(240 * std::sin(240 * M_PI / 180), 240 * std::cos(240 * M_PI / 180));
        // At radius 240 the 0.024° gap is about 0.1 units of arc, so this fails if the guitar
        // handle lands exactly on 240°.
        QVERIFY(QLineF(centre(w.guitar_handle), at_240).length() > 0.09);

        // Edit mode off: invisible, and left where they were.
        w.edit_mode = false;
        // Moved to an arbitrary spot so that any repositioning by the next frame would show.
        for (QGraphicsEllipseItem* item :
             {w.bass_handle, w.guitar_handle, w.high_handle, w.bass_marker, w.guitar_marker, w.high_marker})
            item->setPos(11, 13);
        // 0.5 exceeds the 0.04 peak, and the peak must still rise with edit mode off.
        w.spectrum[6] = 0.5f;
        w.draw_animation();
        QCOMPARE(w.bass_peak, 0.5);
        for (QGraphicsEllipseItem* item :
             {w.bass_handle, w.guitar_handle, w.high_handle, w.bass_marker, w.guitar_marker, w.high_marker}) {
            QCOMPARE(item->opacity(), 0.0);
            QCOMPARE(item->pos(), QPointF(11, 13));
        }
    }

    void frame_rate_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<int>("gap");
        QTest::addColumn<QString>("text");
        // The rate is 1000 over the gap, truncated: 30 ms gives 33.3, shown as "33", and 31 ms
        // gives 32.26, shown as "32".
        QTest::newRow("30 ms") << qint64(1000) << 30 << "33";
        QTest::newRow("31 ms") << qint64(1000) << 31 << "32";
        QTest::newRow("20 ms") << qint64(1000) << 20 << "50";
        QTest::newRow("1 ms") << qint64(1000) << 1 << "1000";
        // No rate on one clock reading: the previous figure stays.
        QTest::newRow("same millisecond") << qint64(1000) << 0 << "25";
        // After 24.8 days the millisecond count no longer fits an int.
        QTest::newRow("clock past 2^31 ms") << qint64(INT_MAX) - 50 << 30 << "33";
        // start + 40 + 30 crosses 2^32 ms, as the row above crosses 2^31.
        QTest::newRow("clock past 2^32 ms") << qint64(UINT_MAX) - 50 << 30 << "33";
    }
    void frame_rate()
    {
        QFETCH(qint64, start);
        QFETCH(int, gap);
        QFETCH(QString, text);
        Frame f;
        f.now = start;
        // last_frame_time is an int, so it is seeded with the reading narrowed to int, as the
        // final check expects it to hold int(now).
        f.window.last_frame_time = int(start);
        f.window.draw_animation();
        f.now += 40;
        f.window.draw_animation();
        // 40 ms between the first two frames gives 1000 / 40 = 25.
        QCOMPARE(f.window.fps_text->toPlainText(), QString("25"));
        f.now += gap;
        f.window.draw_animation();
        QCOMPARE(f.window.fps_text->toPlainText(), text);
        QCOMPARE(f.window.fps_text->pos(), QPointF(-378, -280));
        QCOMPARE(f.window.last_frame_time, int(f.now));

        // Edited in place, the text is formatted and sized as a text item
        // given the same rate anew.
        QGraphicsTextItem fresh("-");
        // A text item built fresh with the same font and text; matching HTML and bounds means the
        // in-place edit left no stale formatting or size.
        fresh.setFont(f.window.fps_text->font());
        fresh.setPlainText(text);
        QCOMPARE(f.window.fps_text->document()->toHtml(), fresh.document()->toHtml());
        QCOMPARE(f.window.fps_text->boundingRect(), fresh.boundingRect());
    }

    // A failing playing query is reported on every frame, and the rings go on
    // from the spectrum they have.
    void failing_query_data()
    {
        QTest::addColumn<quintptr>("handle");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("reported");
        // A null channel and a made-up pointer both make the playing query fail.
        QTest::newRow("no channel") << quintptr(0) << false << true;
        QTest::newRow("forged channel") << quintptr(0x5eed) << false << true;
        // Paused, no query is made, so the status keeps "before".
        QTest::newRow("paused: no query") << quintptr(0x5eed) << true << false;
    }
    void failing_query()
    {
        QFETCH(quintptr, handle);
        QFETCH(bool, paused);
        QFETCH(bool, reported);
        const QString message = "<font color=\"red\">Error 256 during spectrum array retrieving...</font>";
        Frame f;
        MainWindow& w = f.window;
        // The handle value is passed to the window as a channel pointer without being dereferenced
        // here.
        w.channel = reinterpret_cast<FMOD_CHANNEL*>(handle);
        w.playing = true;
        w.paused = paused;
        w.spectrum[20] = 0.1f;
        // The status is reset before each of two frames, so a report on the second frame shows it
        // is repeated, not sent once.
        for (int frame = 0; frame < 2; ++frame) {
            w.show_status("before");
            w.draw_animation();
            QCOMPARE(w.status_label->text(), reported ? message : QString("before"));
        }
        // A failed query must not stop playback or change the paused flag.
        QVERIFY(w.playing);
        QCOMPARE(w.paused, paused);
        if (reported)
            QVERIFY(w.result != FMOD_OK);
        const Band b = band(w, Bass);
        // The spectrum set before the frames still drives bass segment 20.
        check_segment(b.ring[20], 20, b.ring.size(), float((0.1f * b.A + 1) * b.R), (0.1f * b.D + 1) * b.S, "drawn");
    }

    // A frame that follows a still one sees any change to its inputs: the
    // rings end as a first frame on the changed inputs draws them.
    // After a long stillness the scene has an index, and the changed frame
    // drops it before it moves anything.
    void frame_after_a_still_one_follows_changes_data()
    {
        // Each change runs twice: after one still frame, and after enough still frames for the
        // scene to build its index, three past the threshold.
        QTest::addColumn<int>("change");
        QTest::addColumn<int>("still_frames");
        for (int i = 0; i < int(std::size(input_changes)); ++i) {
            QTest::addRow("%s, one still frame", input_changes[i].name) << i << 1;
            QTest::addRow("%s, indexed while still", input_changes[i].name)
                << i << MainWindow::still_frames_before_index + 3;
        }
    }
    void frame_after_a_still_one_follows_changes()
    {
        QFETCH(int, change);
        QFETCH(int, still_frames);
        Frame still;
        // A first frame, then frames 20 ms apart with identical inputs.
        still.window.draw_animation();
        for (int i = 0; i < still_frames; ++i) {
            still.now += 20;
            still.window.draw_animation();
        }
        // The index is in use once the still frames reach still_frames_before_index; before that
        // the scene has none.
        QCOMPARE(still.window.scene->itemIndexMethod(), still_frames >= MainWindow::still_frames_before_index
                                                            ? QGraphicsScene::BspTreeIndex
                                                            : QGraphicsScene::NoIndex);
        input_changes[change].apply(still.window);
        still.now += 20;
        still.window.draw_animation();
        // The frame carrying the change must leave the scene unindexed.
        QCOMPARE(still.window.scene->itemIndexMethod(), QGraphicsScene::NoIndex);

        Frame fresh;
        // The same change applied to a window before its very first frame.
        input_changes[change].apply(fresh.window);
        fresh.window.draw_animation();
        // Guards against a vacuous match: the changed frame must differ from a window that has
        // drawn nothing.
        QVERIFY(dot_state(still.window) != dot_state(Frame().window));
        QCOMPARE(dot_state(still.window), dot_state(fresh.window));
    }

    // While the picture is still and indexed, handles are dragged and
    // markers change between frames: the index must find every item where it
    // now is, as a scan of all items does, touch overlays included (their
    // geometry is their parent's).
    void indexed_scene_finds_items_changed_between_frames_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("handle dragged") << 0;
        QTest::newRow("marker grown") << 1;
        QTest::newRow("marker moved and shrunk") << 2;
    }
    void indexed_scene_finds_items_changed_between_frames()
    {
        QFETCH(int, change);
        Frame f;
        MainWindow& w = f.window;
        w.edit_mode = true;
        // still_frames_before_index + 1 still frames, enough for the scene to switch to its BSP
        // index.
        for (int i = 0; i <= MainWindow::still_frames_before_index; ++i) {
            f.now += 20;
            w.draw_animation();
        }
        QCOMPARE(w.scene->itemIndexMethod(), QGraphicsScene::BspTreeIndex);
        QGraphicsEllipseItem* item = change == 0 ? w.bass_handle : w.bass_marker;
        const QRectF before = item->sceneBoundingRect();
        // A lookup now has the index built with the old places.
        QVERIFY(w.scene->items(before.center()).contains(item));
        if (change == 0)
            w.bass_handle_touch->setParentPos(-150, 120);
        else if (change == 1)
            w.bass_marker->setRect(0, 0, 60, 60);
        else {
            w.bass_marker_touch->setParentPos(90, -40);
            w.bass_marker->setRect(0, 0, 2, 2);
        }
        // The old and new places together, padded by 3 so that the grid also samples just outside
        // them.
        const QRectF area = before.united(item->sceneBoundingRect()).adjusted(-3, -3, 3, 3);
        QList<QPointF> points;
        // Grid of probe points 1.5 units apart across the area.
        for (double x = area.left(); x <= area.right(); x += 1.5)
            for (double y = area.top(); y <= area.bottom(); y += 1.5)
                points << QPointF(x, y);
        QList<QList<QGraphicsItem*>> indexed;
        for (const QPointF& p : points)
            indexed << w.scene->items(p);
        // At least one probe must hit nothing, so the comparison covers misses as well as hits.
        QVERIFY(indexed.contains(QList<QGraphicsItem*>()));
        // Without an index, items() scans every item, giving the reference result for each probe.
        w.scene->setItemIndexMethod(QGraphicsScene::NoIndex);
        for (int i = 0; i < points.size(); ++i)
            QVERIFY2(indexed[i] == w.scene->items(points[i]),
                     qPrintable(QString("at (%1, %2)").arg(points[i].x()).arg(points[i].y())));
    }

    // A real stream plays to its end: the rings follow it, then the frame
    // clears the flags and the rings keep their last shape. Each frame is
    // 20 ms of the engine's manual clock.
    void end_of_song()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("tone.wav");
        // Loud low tone: bass segments react while it plays.
        QVERIFY(testaudio::write_wav_int16(path, testaudio::sine(200, 0.8, 44100, 0.6, 2), 44100, 2));

        Frame f;
        MainWindow& w = f.window;
        // On the manual clock the engine mixes only when FMOD_System_Mix is called, so each frame
        // advances the audio by exactly what next_frame mixes.
        QCOMPARE(FMOD_System_SetClockSource(w.system, FMOD_CLOCK_MANUAL), FMOD_OK);
        int rate = 0, channels = 0, buffer = 0;
        QCOMPARE(FMOD_System_GetOutputFormat(w.system, &rate, &channels, &buffer), FMOD_OK);
        const auto next_frame = [&]() {
            f.now += 20;
            // rate / 50 samples is 20 ms of output, e.g. 960 samples at 48000 Hz.
            QCOMPARE(FMOD_System_Mix(w.system, nullptr, rate / 50), FMOD_OK);
            w.draw_animation();
        };
        QCOMPARE(FMOD_System_CreateStream(w.system, path.toUtf8().constData(), FMOD_SOFTWARE, nullptr, &w.sound),
                 FMOD_OK);
        QCOMPARE(FMOD_System_PlaySound(w.system, FMOD_CHANNEL_FREE, w.sound, false, &w.channel), FMOD_OK);
        w.playing = true;
        w.paused = false;

        bool moved = false;
        // 0.6 s of song: 30 frames, and a few more for the end to be noticed.
        for (int frame = 0; frame < 40 && w.playing; ++frame) {
            // The loop ends early once the frame clears `playing`; 40 frames leaves 10 spare after
            // the 30 frames of song.
            next_frame();
            moved = moved || w.bass_peak > 0.0;
        }
        QVERIFY2(!w.playing, "the song did not end within 40 frames");
        QVERIFY(!w.paused);
        QVERIFY2(moved, "the spectrum never reached the rings");
        // Reaching the end must not be recorded as an error.
        QCOMPARE(w.result, FMOD_OK);

        QList<QPointF> shape;
        for (QGraphicsEllipseItem* item : w.bass_ring)
            shape << centre(item);
        // After the end the spectrum must no longer change, so one bin is saved for comparison.
        const float before = w.spectrum[5];
        for (int frame = 0; frame < 3; ++frame)
            next_frame();
        QCOMPARE(w.spectrum[5], before);
        QList<QPointF> after;
        for (QGraphicsEllipseItem* item : w.bass_ring)
            after << centre(item);
        QCOMPARE(after, shape);
        // Releases the stream before the fixture's destructor releases the system.
        FMOD_Sound_Release(w.sound);
    }
};

// Generates main(), which runs every private slot of FrameTest, each *_data function feeding its
// test's rows.
QTEST_MAIN(FrameTest)
#include "test_frame.moc"
