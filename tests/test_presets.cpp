// Parameter and colour presets: the values they write, the toggle back to the
// defaults, and the outlines that mark the active button.
#include <QGraphicsEllipseItem>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QPen>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "visual/parameters.h"

namespace {

using Record = QList<double>;

// One value per visual parameter, in the order of visual_parameters: changed() writes by a field's
// place in that table, and same_record() names a mismatch by the same index, so the two orders
// must agree.
const Record defaults = {0.0, 120.0, 6.0,  2.0,    100, 17,  15.0, 6.0, 5.0, 0.0, 0.06,  0.0,    240.0, 4.0,
                         2.0, 300,   15.0, 0.0001, 150, 0.0, 40.0, 1.0, 2.0, 300, 120.0, 0.0001, 900};

// The defaults with the named fields changed.
Record changed(const QMap<QString, double>& changes)
{
    // Starts from a copy of the defaults, so any field not named in `changes` keeps its default
    // value.
    Record r = defaults;
    for (auto c = changes.begin(); c != changes.end(); ++c) {
        // The key is looked up by name; the QString is converted to a C string only for the
        // duration of this call.
        const VisualParameter* p = find_visual_parameter(qPrintable(c.key()));
        // preset_values is built at namespace scope, before main runs, so a misspelt field name
        // stops the whole test program here rather than failing a single row.
        if (!p)
            qFatal("no field %s", qPrintable(c.key()));
        // The field's index is its pointer offset from the table's start; for example, the fifth
        // entry of visual_parameters writes r[4].
        r[p - visual_parameters.data()] = c.value();
    }
    return r;
}

// Each preset as its changes from the defaults; the segment counts and
// first bins never change.
const Record preset_values[3] = {
    changed({{"bass_circle_radius", 71.0},
             {"bass_segments_radius_min", 4.0},
             {"bass_segments_radius_amplifier", 50.0},
             {"bass_amplifier", 3.0},
             {"guitar_circle_radius", 220.0},
             {"guitar_segments_radius_min", 1.5},
             {"guitar_segments_radius_amplifier", 400.0},
             {"guitar_amplifier", -3.0},
             {"high_segments_radius_min", 2.0},
             {"high_segments_radius_amplifier", 500.0},
             {"high_amplifier", 0.0},
             {"high_treshold", 0.0}}),
    changed({{"bass_circle_radius", 240.0},
             {"bass_segments_radius_min", 7.0},
             {"bass_segments_radius_amplifier", 50.0},
             {"bass_amplifier", -2.0},
             {"guitar_circle_radius", 120.0},
             {"guitar_segments_radius_min", 0.5},
             {"guitar_segments_radius_amplifier", 800.0},
             {"guitar_amplifier", 16.0},
             {"high_segments_radius_min", 2.0},
             {"high_segments_radius_amplifier", 500.0},
             {"high_amplifier", -110.0},
             {"high_treshold", 0.0}}),
    changed({{"bass_segments_radius_min", 7.0},
             {"bass_segments_radius_amplifier", 50.0},
             {"bass_amplifier", 0.0},
             {"guitar_segments_radius_min", 0.5},
             {"guitar_segments_radius_amplifier", 800.0},
             {"guitar_amplifier", 0.0},
             {"high_segments_radius_min", 2.0},
             {"high_segments_radius_amplifier", 500.0},
             {"high_amplifier", 500.0},
             {"high_treshold", 0.0}}),
};

// Reads the window's current parameter values as a plain Record, so they compare directly with
// defaults and preset_values.
Record record(const MainWindow& w)
{
    const VisualParameterValues values = read_visual_parameters(w);
    return Record(values.begin(), values.end());
}

// Gives every field a value no preset and no default uses, so that a field
// the toggle forgets shows up.
void scramble_record(MainWindow& w)
{
    // 77.0 goes through each parameter's own setter, the same route the presets use.
    for (const VisualParameter& p : visual_parameters)
        p.set(w, 77.0);
}

// Compares field by field so that a failure names the field.
bool same_record(const Record& actual, const Record& expected)
{
    // A size mismatch fails without a warning, because there is no single field to name.
    if (actual.size() != expected.size())
        return false;
    for (int i = 0; i < expected.size(); ++i) {
        // qFuzzyCompare cannot compare against zero, so both sides are shifted by 1.0. For
        // example, 0.0 against 0.0001 compares 1.0 with 1.0001, a relative gap far above its
        // tolerance, and fails.
        if (!qFuzzyCompare(1.0 + actual[i], 1.0 + expected[i])) {
            // The field is named by its index in visual_parameters, which relies on record()
            // returning the values in table order.
            qWarning("%s is %.10g, expected %.10g", visual_parameters[i].name, actual[i], expected[i]);
            // Stops at the first mismatch, so only one field is reported per failure.
            return false;
        }
    }
    return true;
}

using Toggle = void (MainWindow::*)(QGraphicsSceneMouseEvent*);

// Presets are numbered from 1; both tables are indexed with n - 1, so n must lie between 1 and 3.
const Toggle preset_toggles[3] = {&MainWindow::interaction_menu_toggle_preset_1,
                                  &MainWindow::interaction_menu_toggle_preset_2,
                                  &MainWindow::interaction_menu_toggle_preset_3};
const Toggle color_toggles[3] = {&MainWindow::interaction_menu_toggle_color_preset_1,
                                 &MainWindow::interaction_menu_toggle_color_preset_2,
                                 &MainWindow::interaction_menu_toggle_color_preset_3};

void toggle_preset(MainWindow& w, int n)
{
    // The member slot is called directly with a null event, in place of a real click on the scene.
    const Toggle toggle = preset_toggles[n - 1];
    (w.*toggle)(nullptr);
}

void toggle_color_preset(MainWindow& w, int n)
{
    const Toggle toggle = color_toggles[n - 1];
    (w.*toggle)(nullptr);
}

QList<QGraphicsRectItem*> preset_buttons(const MainWindow& w)
{
    return {w.preset_button_1, w.preset_button_2, w.preset_button_3};
}

QList<QGraphicsRectItem*> color_buttons(const MainWindow& w)
{
    return {w.color_preset_button_1, w.color_preset_button_2, w.color_preset_button_3};
}

// Gives each button's outline colour, in the same order as `buttons`.
QList<QColor> pen_colors(const QList<QGraphicsRectItem*>& buttons)
{
    QList<QColor> colors;
    for (QGraphicsRectItem* button : buttons) {
        colors << button->pen().color();
        // An outline that is not a solid line is reported as transparent, so a hidden outline
        // cannot pass for a drawn one of the same colour.
        if (button->pen().style() != Qt::SolidLine)
            colors.last() = Qt::transparent;
    }
    return colors;
}

// Pen and brush for the bass, guitar and high rings, in that order; scheme() builds a list in the
// same layout.
QList<QColor> ring_colors(const MainWindow& w)
{
    return {w.bass_pen_color,     w.bass_brush_color, w.guitar_pen_color,
            w.guitar_brush_color, w.high_pen_color,   w.high_brush_color};
}

QList<QColor> scheme(const QColor& pen, const QColor& brush)
{
    // A scheme gives all three rings the same pen and the same brush.
    return {pen, brush, pen, brush, pen, brush};
}

// Every expected outline in the mark tests is black on the active button and grey on the others.
const QColor black(0, 0, 0, 255);
const QColor grey(120, 120, 120, 255);
// Not a mark: shows whether a mark was set at all.
const QColor untouched(10, 20, 30, 255);

// Stored in an int column of the test data and compared against these values after QFETCH.
enum Kind { Parameter, Colour };
}

// Lets Record serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Record)

class PresetsTest : public QObject
{
    Q_OBJECT
private slots:
    void preset_writes_every_field_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<Record>("expected");
        // One row per preset, with n running from 1 to 3 to match preset_toggles.
        for (int n = 1; n <= 3; ++n)
            QTest::addRow("preset %d", n) << n << preset_values[n - 1];
    }

    // On and off again; each time from a record that matches neither side.
    void preset_writes_every_field()
    {
        QFETCH(int, n);
        QFETCH(Record, expected);
        MainWindow w;

        // Scrambling first means a field the toggle leaves alone keeps 77.0 and fails the
        // comparison.
        scramble_record(w);
        toggle_preset(w, n);
        QCOMPARE(w.preset, n);
        QVERIFY(same_record(record(w), expected));

        scramble_record(w);
        toggle_preset(w, n);
        // Toggling the active preset again turns it off, back to preset 0.
        QCOMPARE(w.preset, 0);
        QVERIFY(same_record(record(w), defaults));
        // Checks the member itself as well as the value reported through read_visual_parameters.
        QCOMPARE(w.high_treshold, 0.0001);
    }

    void preset_sequence_data()
    {
        QTest::addColumn<QList<int>>("toggles");
        QTest::addColumn<int>("state");

        // Rows trace the toggle rule: the active number turns presets off, any other number
        // switches to it. For example, {1, 3, 3} goes 1, then 3, then 0.
        QTest::newRow("none") << QList<int>{} << 0;
        QTest::newRow("2 twice") << QList<int>{2, 2} << 0;
        QTest::newRow("1 then 3") << QList<int>{1, 3} << 3;
        QTest::newRow("1, 3, 3") << QList<int>{1, 3, 3} << 0;
        QTest::newRow("3, 1, 2") << QList<int>{3, 1, 2} << 2;
        QTest::newRow("2, 2, 1") << QList<int>{2, 2, 1} << 1;
    }

    void preset_sequence()
    {
        QFETCH(QList<int>, toggles);
        QFETCH(int, state);
        MainWindow w;
        for (int n : toggles)
            toggle_preset(w, n);
        QCOMPARE(w.preset, state);
        // State 0 must give the defaults; any other state must give that preset's record.
        QVERIFY(same_record(record(w), state == 0 ? defaults : preset_values[state - 1]));
    }

    // A handle or setter change lasts only until the next toggle, either way.
    void toggle_replaces_single_changes()
    {
        MainWindow w;
        toggle_preset(w, 1);
        // One change made through a setter and one written straight to the member; neither may
        // turn the active preset off.
        w.set_bass_circle_radius(300.0);
        w.guitar_amplifier = -50.0;
        w.bass_peak = 0.7;
        QCOMPARE(w.preset, 1);
        toggle_preset(w, 1);
        // Toggling preset 1 off restores every default, overriding both single changes.
        QVERIFY(same_record(record(w), defaults));

        w.set_guitar_treshold(0.5);
        w.high_peak = 0.3;
        toggle_preset(w, 2);
        // Switching to another preset also overrides a change made while no preset was active.
        QVERIFY(same_record(record(w), preset_values[1]));
    }

    void color_sequence_data()
    {
        QTest::addColumn<QList<int>>("toggles");
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<QColor>>("colors");

        // After a toggle off, the pen alpha is 140, not the 200 used at start-up, as the "1 twice"
        // row checks.
        const QList<QColor> fallback = scheme(QColor(0, 0, 0, 140), QColor(0, 0, 0, 0));
        const QList<QColor> one = scheme(QColor(255, 50, 0, 200), QColor(255, 150, 0, 20));
        const QList<QColor> two = scheme(QColor(0, 255, 0, 255), QColor(0, 255, 0, 255));
        const QList<QColor> three = scheme(QColor(0, 0, 255, 150), QColor(0, 0, 255, 20));

        QTest::newRow("start-up") << QList<int>{} << 0 << scheme(QColor(0, 0, 0, 200), QColor(0, 0, 0, 0));
        QTest::newRow("1") << QList<int>{1} << 1 << one;
        QTest::newRow("2") << QList<int>{2} << 2 << two;
        QTest::newRow("3") << QList<int>{3} << 3 << three;
        // Off again is the fainter default scheme, not the start-up pens.
        QTest::newRow("1 twice") << QList<int>{1, 1} << 0 << fallback;
        QTest::newRow("1 then 3") << QList<int>{1, 3} << 3 << three;
        QTest::newRow("1, 3, 3") << QList<int>{1, 3, 3} << 0 << fallback;
        QTest::newRow("2, 2, 2") << QList<int>{2, 2, 2} << 2 << two;
    }

    void color_sequence()
    {
        QFETCH(QList<int>, toggles);
        QFETCH(int, state);
        QFETCH(QList<QColor>, colors);
        MainWindow w;
        for (int n : toggles)
            toggle_color_preset(w, n);
        QCOMPARE(w.color_preset, state);
        QCOMPARE(ring_colors(w), colors);
    }

    void marks_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QList<int>>("toggles");
        QTest::addColumn<int>("state");
        QTest::addColumn<QList<QColor>>("pens");

        // With edit mode off no outline is written, yet the preset state still changes, as the
        // last check in marks() asserts.
        const QList<QColor> unchanged{untouched, untouched, untouched};
        // Each row is added once for parameter presets and once for colour presets, with the same
        // expectations.
        for (int kind : {Parameter, Colour}) {
            const char* name = kind == Parameter ? "parameter" : "colour";
            QTest::addRow("%s, edit off, 2", name) << kind << false << QList<int>{2} << 2 << unchanged;
            QTest::addRow("%s, edit off, 1 then 3", name) << kind << false << QList<int>{1, 3} << 3 << unchanged;
            QTest::addRow("%s, edit off, 1 twice", name) << kind << false << QList<int>{1, 1} << 0 << unchanged;
            QTest::addRow("%s, edit on, 2", name)
                << kind << true << QList<int>{2} << 2 << QList<QColor>{grey, black, grey};
            QTest::addRow("%s, edit on, 1 then 3", name)
                << kind << true << QList<int>{1, 3} << 3 << QList<QColor>{grey, grey, black};
            QTest::addRow("%s, edit on, 1 twice", name)
                << kind << true << QList<int>{1, 1} << 0 << QList<QColor>{grey, grey, grey};
        }
    }

    // Each button starts with an outline no mark uses, so that "left alone"
    // and "set grey" differ.
    void marks()
    {
        QFETCH(int, kind);
        QFETCH(bool, edit);
        QFETCH(QList<int>, toggles);
        QFETCH(int, state);
        QFETCH(QList<QColor>, pens);
        MainWindow w;
        w.edit_mode = edit;
        // The buttons of the kind being toggled; `others` are the other kind's, which must stay
        // untouched.
        const auto buttons = kind == Parameter ? preset_buttons(w) : color_buttons(w);
        const auto others = kind == Parameter ? color_buttons(w) : preset_buttons(w);
        // Every one of the six buttons starts with the untouched outline.
        for (QGraphicsRectItem* button : buttons + others)
            button->setPen(QPen(untouched));

        for (int n : toggles) {
            if (kind == Parameter)
                toggle_preset(w, n);
            else
                toggle_color_preset(w, n);
        }

        QCOMPARE(pen_colors(buttons), pens);
        QCOMPARE(pen_colors(others), (QList<QColor>{untouched, untouched, untouched}));
        // The toggle acts whatever the mode; only the marks wait for it.
        QCOMPARE(kind == Parameter ? w.preset : w.color_preset, state);
    }

    void mark_out_of_range_changes_nothing()
    {
        MainWindow w;
        w.edit_mode = true;
        for (QGraphicsRectItem* button : preset_buttons(w) + color_buttons(w))
            button->setPen(QPen(untouched));
        // Indices below 1 and above 3 must leave all six outlines as they were, even with edit
        // mode on.
        for (int p : {-1, 4, 100}) {
            w.mark_preset_button(p);
            w.mark_color_preset_button(p);
        }
        QCOMPARE(pen_colors(preset_buttons(w) + color_buttons(w)), QList<QColor>(6, untouched));
    }

    void parameter_and_colour_presets_are_independent()
    {
        MainWindow w;
        w.edit_mode = true;
        const QList<QColor> start_colors = ring_colors(w);

        // A parameter toggle leaves the colour state and ring colours unchanged, but in edit mode
        // it marks the colour buttons grey.
        toggle_preset(w, 2);
        QCOMPARE(w.color_preset, 0);
        QCOMPARE(ring_colors(w), start_colors);
        QCOMPARE(pen_colors(color_buttons(w)), QList<QColor>(3, grey));

        toggle_color_preset(w, 3);
        QCOMPARE(w.preset, 2);
        QVERIFY(same_record(record(w), preset_values[1]));
        QCOMPARE(pen_colors(preset_buttons(w)), (QList<QColor>{grey, black, grey}));

        // Toggling colour preset 3 a second time turns it off without touching the parameter
        // preset.
        toggle_color_preset(w, 3);
        QCOMPARE(w.preset, 2);
        QVERIFY(same_record(record(w), preset_values[1]));

        toggle_color_preset(w, 1);
        // Turning parameter preset 2 off keeps colour preset 1, both its colours and its black
        // mark.
        toggle_preset(w, 2);
        QCOMPARE(w.color_preset, 1);
        QCOMPARE(ring_colors(w), scheme(QColor(255, 50, 0, 200), QColor(255, 150, 0, 20)));
        QCOMPARE(pen_colors(color_buttons(w)), (QList<QColor>{black, grey, grey}));
    }

    // Through the real menu: open it, click the buttons on the view, and the
    // next frame draws the rings from the chosen preset and colours.
    void buttons_on_the_view()
    {
        MainWindow w;
        // With the timer stopped, only the explicit draw_animation() calls redraw the rings.
        w.animation_timer->stop();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The clicks below rely on edit mode, which the next line asserts.
        w.interaction_menu_edit_toggle();
        QVERIFY(w.edit_mode);

        QGraphicsView* view = w.ui->graphicsView;
        auto click = [&](QGraphicsRectItem* button) {
            // Clicks the centre of the button's scene rectangle, mapped into the view's viewport
            // coordinates.
            const QPoint at = view->mapFromScene(button->sceneBoundingRect().center());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        };

        click(w.preset_button_2);
        click(w.color_preset_button_2);
        QCOMPARE(w.preset, 2);
        QCOMPARE(w.color_preset, 2);
        QCOMPARE(pen_colors(preset_buttons(w)), (QList<QColor>{grey, black, grey}));
        QCOMPARE(pen_colors(color_buttons(w)), (QList<QColor>{grey, black, grey}));

        w.draw_animation();
        // Segment 0 of the bass ring lies straight below the centre.
        QGraphicsEllipseItem* dot = w.bass_ring.first();
        // 240 and 7 are preset 2's bass_circle_radius and bass_segments_radius_min; the dot sits 7
        // left of the centre and 240 - 7 below it.
        QCOMPARE(dot->pos(), QPointF(-7.0, 240.0 - 7.0));
        // The brush comes from colour preset 2, the same green used in color_sequence_data.
        QCOMPARE(dot->brush().color(), QColor(0, 255, 0, 255));

        click(w.preset_button_2);
        QCOMPARE(w.preset, 0);
        QCOMPARE(pen_colors(preset_buttons(w)), QList<QColor>(3, grey));
        w.draw_animation();
        // With preset 2 off, the defaults' 120 and 6 apply, giving (-6, 114).
        QCOMPARE(dot->pos(), QPointF(-6.0, 120.0 - 6.0));
    }
};

// Builds the application and runs every private slot of PresetsTest, each data row separately.
QTEST_MAIN(PresetsTest)
#include "test_presets.moc"
