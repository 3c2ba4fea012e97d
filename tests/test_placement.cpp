// Where the settings window goes beside the main window, and how the main
// window fits a small screen: rectangles in, rectangles out, no window
// manager. The frames are those of openbox (5 px sides, 21 px title).
#include <QtTest>

#include "settings/placement.h"

namespace {

const int gap = 10;

// The settings window's frame, and the main window's at its start-up size,
// its view inside it below the menu bar.
const QSize settings_size(523, 436);
const QSize main_size(828, 692);
QRect view_of(const QRect& main)
{
    return main.adjusted(5, 21 + 23, -5, -5 - 22);
}

QRect moved(const QRect& main, const Placement& p)
{
    return p.main_moves ? main.translated(p.main_left - main.left(), 0) : main;
}

qint64 covered(const QRect& a, const QRect& b)
{
    const QRect c = a.intersected(b);
    return c.isEmpty() ? 0 : qint64(c.width()) * c.height();
}

// The least of the view any place wholly on screen covers, with the main
// window where it is or (if movable) at the screen's left edge.
qint64 least_possible(const PlacementInput& in)
{
    qint64 least = -1;
    QList<QRect> views{in.keep};
    if (in.main_movable)
        views << in.keep.translated(in.area.left() - in.main.left(), 0);
    for (const QRect& keep : views)
        for (int y = in.area.top(); y + in.size.height() <= in.area.bottom() + 1; ++y)
            for (int x = in.area.left(); x + in.size.width() <= in.area.right() + 1; ++x) {
                const qint64 c = covered(QRect(QPoint(x, y), in.size), keep);
                if (least < 0 || c < least)
                    least = c;
            }
    return least;
}

}

class PlacementTest : public QObject
{
    Q_OBJECT
private slots:
    // Screens with room for both windows side by side: where the settings
    // window goes, and where the main window moves to (its left edge, or -1).
    void side_by_side_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QPoint>("main_at");
        QTest::addColumn<bool>("movable");
        QTest::addColumn<QPoint>("settings_at");
        QTest::addColumn<int>("main_left");

        const QRect full_hd(0, 0, 1920, 1080), panel_above(0, 30, 1920, 1050);
        QTest::newRow("right") << full_hd << QPoint(100, 50) << true << QPoint(100 + 828 + gap, 50) << -1;
        QTest::newRow("left, the right too short")
            << full_hd << QPoint(1920 - 828, 50) << true << QPoint(1920 - 828 - gap - 523, 50) << -1;
        // 1400 px: room for the pair (1361 px), yet not on either side of
        // a main window at 300.
        const QRect narrow(0, 0, 1400, 900);
        QTest::newRow("neither side: the pair shares the width")
            << narrow << QPoint(300, 50) << true << QPoint((1400 - 1361) / 2 + 828 + gap, 50) << (1400 - 1361) / 2;
        QTest::newRow("neither side, maximised: kept on screen")
            << narrow << QPoint(300, 50) << false << QPoint(1400 - 523, 50) << -1;
        QTest::newRow("below a top panel, top edges level unless that is off it")
            << panel_above << QPoint(100, 10) << true << QPoint(938, 30) << -1;
        QTest::newRow("1366x768, just room") << QRect(0, 0, 1366, 768) << QPoint(0, 0) << true << QPoint(838, 0) << -1;
        QTest::newRow("too low: lifted onto the screen")
            << full_hd << QPoint(100, 900) << true << QPoint(938, 1080 - 436) << -1;
    }
    void side_by_side()
    {
        QFETCH(QRect, area);
        QFETCH(QPoint, main_at);
        QFETCH(bool, movable);
        QFETCH(QPoint, settings_at);
        QFETCH(int, main_left);
        const QRect main(main_at, main_size);
        const Placement p = place_settings({area, main, view_of(main), settings_size, movable});
        QCOMPARE(p.settings, settings_at);
        QCOMPARE(p.main_moves ? p.main_left : -1, main_left);
        QVERIFY(area.contains(QRect(p.settings, settings_size)));
        // A maximised window is the window manager's to place: overlapping it is allowed.
        QVERIFY(!movable || !QRect(p.settings, settings_size).intersects(moved(main, p)));
    }

    // Screens too narrow for both: the settings window stays wholly on
    // screen and covers no more of the view than any place would.
    void covers_least_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("main");
        QTest::addColumn<bool>("movable");

        // 1366x768 at 125 % (QT_SCALE_FACTOR=1.25): 1093x614 device-independent
        // pixels, less a 24 px panel; the main window already fitted to it.
        const QRect scaled(0, 0, 1093, 590);
        QTest::newRow("1366x768 at 125 %") << scaled << QRect(0, 0, 1093, 590) << true;
        QTest::newRow("1366x768 at 125 %, narrower main window") << scaled << QRect(120, 0, 828, 590) << true;
        QTest::newRow("1366x768 at 125 %, maximised") << scaled << QRect(0, 0, 1093, 590) << false;
        QTest::newRow("1024x768, centred") << QRect(0, 0, 1024, 768) << QRect(98, 38, 828, 692) << true;
        QTest::newRow("1024x768, not movable") << QRect(0, 0, 1024, 768) << QRect(98, 38, 828, 692) << false;
        QTest::newRow("1280x1024, tall") << QRect(0, 0, 1280, 1024) << QRect(300, 0, 828, 692) << true;
        QTest::newRow("second screen to the right") << QRect(1920, 0, 1024, 768) << QRect(2000, 20, 828, 692) << true;
    }
    void covers_least()
    {
        QFETCH(QRect, area);
        QFETCH(QRect, main);
        QFETCH(bool, movable);
        const PlacementInput in{area, main, view_of(main), settings_size, movable};
        const Placement p = place_settings(in);
        const QRect settings(p.settings, settings_size);
        QVERIFY2(area.contains(settings),
                 qPrintable(QString("%1,%2 off the screen").arg(p.settings.x()).arg(p.settings.y())));
        QVERIFY(movable || !p.main_moves);
        const QRect main_now = moved(main, p);
        QVERIFY(main_now.top() == main.top() && (!p.main_moves || main_now.left() == area.left()));
        QCOMPARE(covered(settings, view_of(main_now)), least_possible(in));
    }

    // The main window never larger than the available area, and wholly on it.
    void fit_on_screen_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("fitted");

        const QRect full_hd(0, 0, 1920, 1080);
        QTest::newRow("on screen: unchanged") << QRect(100, 50, 828, 692) << full_hd << QRect(100, 50, 828, 692);
        QTest::newRow("1366x768 at 125 %: shorter, moved up")
            << QRect(0, 20, 828, 692) << QRect(0, 0, 1093, 614) << QRect(0, 0, 828, 614);
        QTest::newRow("below a top panel")
            << QRect(0, 0, 828, 692) << QRect(0, 24, 1093, 590) << QRect(0, 24, 828, 590);
        QTest::newRow("past the right and bottom edges")
            << QRect(1500, 900, 828, 692) << full_hd << QRect(1920 - 828, 1080 - 692, 828, 692);
        QTest::newRow("past the left and top edges") << QRect(-300, -40, 828, 692) << full_hd << QRect(0, 0, 828, 692);
        QTest::newRow("larger both ways") << QRect(10, 10, 2000, 1200) << full_hd << full_hd;
        QTest::newRow("on a second screen")
            << QRect(1800, 100, 828, 692) << QRect(1920, 0, 1280, 1024) << QRect(1920, 100, 828, 692);
    }
    void fit_on_screen()
    {
        QFETCH(QRect, frame);
        QFETCH(QRect, area);
        QFETCH(QRect, fitted);
        QCOMPARE(::fit_on_screen(frame, area), fitted);
    }
};

QTEST_APPLESS_MAIN(PlacementTest)
#include "test_placement.moc"
