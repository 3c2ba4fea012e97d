// The visual parameter record: defaults, setter slots and the reset.
#include <QtTest>

#include <limits>

#include "app/mainwindow.h"
#include "visual/parameters.h"

namespace {

// What each field holds after construction and after a reset, by name.
const QMap<QString, double> defaults = {
    {"bass_peak", 0.0},
    {"bass_circle_radius", 120.0},
    {"bass_segments_radius_min", 6.0},
    {"bass_segments_radius_amplifier", 2.0},
    {"bass_segments", 100},
    {"kick_segment", 17},
    {"kick_circle_radius", 15.0},
    {"bass_amplifier", 6.0},
    {"kick_amplifier", 5.0},
    {"bass_treshold", 0.0},
    {"kick_treshold", 0.06},
    {"guitar_peak", 0.0},
    {"guitar_circle_radius", 240.0},
    {"guitar_segments_radius_min", 4.0},
    {"guitar_segments_radius_amplifier", 2.0},
    {"guitar_segments", 300},
    {"guitar_amplifier", 15.0},
    {"guitar_treshold", 0.0001},
    {"guitar_first_bin", 150},
    {"high_peak", 0.0},
    {"high_circle_radius", 40.0},
    {"high_segments_radius_min", 1.0},
    {"high_segments_radius_amplifier", 2.0},
    {"high_segments", 300},
    {"high_amplifier", 120.0},
    {"high_treshold", 0.0001},
    {"high_first_bin", 900},
};

// Every field by name, ints widened; exact, so a comparison shows which differ.
QMap<QString, double> record(const MainWindow& w)
{
    // Reads every field listed in the visual_parameters table through its getter. A QMap keeps the
    // names sorted, so comparing two records reports exactly which keys differ.
    QMap<QString, double> r;
    for (const VisualParameter& p : visual_parameters)
        r[p.name] = p.get(w);
    return r;
}

}

// A single MainWindow is shared by every test function; each test that changes parameters resets
// them first, so the order in which tests run does not matter.
class ParametersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        window = new MainWindow;
        // Captured before any test touches the shared window, so the construction check holds even
        // though later tests overwrite fields.
        at_construction = record(*window);
    }

    void cleanupTestCase()
    {
        // The FMOD system is released before the window is deleted.
        FMOD_System_Release(window->system);
        delete window;
    }

    void defaults_after_construction() { QCOMPARE(at_construction, defaults); }

    // Every field, the peaks included, comes back from any value.
    void reset_restores_every_field()
    {
        MainWindow& w = *window;
        for (const VisualParameter& p : visual_parameters)
            QVERIFY(p.set(w, -7.0));
        // The presets get non-default values that the reset must leave alone.
        const int preset = w.preset = 2;
        const int color_preset = w.color_preset = 3;
        w.reset_visual_parameters();
        QCOMPARE(record(w), defaults);
        // The active presets are not part of the record.
        QCOMPARE(w.preset, preset);
        QCOMPARE(w.color_preset, color_preset);
    }

    // Through the table each name reaches its own member, and only it.
    void each_field_alone()
    {
        MainWindow& w = *window;
        for (const VisualParameter& p : visual_parameters) {
            // Resetting on each pass means exactly one field differs from the defaults; 1234.0 is
            // whole, so integer fields take it too.
            w.reset_visual_parameters();
            QMap<QString, double> expected = defaults;
            expected[p.name] = 1234.0;
            QVERIFY(p.set(w, 1234.0));
            QCOMPARE(record(w), expected);
            // The lookup must return the very table entry being tested, not a copy or a different
            // entry.
            QCOMPARE(find_visual_parameter(p.name), &p);
        }
        // A near-miss name is not found, so lookup needs an exact match.
        QVERIFY(!find_visual_parameter("bass_peaks"));
    }

    // The peaks follow the music; no other field is running state.
    void state_fields()
    {
        QStringList state;
        for (const VisualParameter& p : visual_parameters)
            if (p.state)
                state << p.name;
        // QStringList comparison is order-sensitive, so the table must list the three peaks in
        // this order.
        QCOMPARE(state, QStringList({"bass_peak", "guitar_peak", "high_peak"}));
    }

    // Real fields take any finite value and refuse NaN and infinities. Integer fields need a whole
    // value within int range: -2147483648 is the lowest int and is accepted, while 2147483648 and
    // -2147483649 each lie one past a limit and are refused.
    void set_checks_type_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("taken");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("real") << QByteArray("bass_circle_radius") << -0.125 << true;
        QTest::newRow("real huge") << QByteArray("bass_circle_radius") << 1e300 << true;
        QTest::newRow("real nan") << QByteArray("bass_circle_radius") << nan << false;
        QTest::newRow("real inf") << QByteArray("kick_treshold") << -inf << false;
        QTest::newRow("int") << QByteArray("kick_segment") << 42.0 << true;
        QTest::newRow("int lowest") << QByteArray("kick_segment") << -2147483648.0 << true;
        QTest::newRow("int fraction") << QByteArray("kick_segment") << 42.5 << false;
        QTest::newRow("int past max") << QByteArray("high_first_bin") << 2147483648.0 << false;
        QTest::newRow("int past min") << QByteArray("high_first_bin") << -2147483649.0 << false;
        QTest::newRow("int nan") << QByteArray("guitar_segments") << nan << false;
    }

    // A value the field's type cannot hold is refused and changes nothing.
    void set_checks_type()
    {
        QFETCH(QByteArray, field);
        QFETCH(double, value);
        QFETCH(bool, taken);
        MainWindow& w = *window;
        // The window is shared, so a value accepted in an earlier row is cleared first.
        w.reset_visual_parameters();
        const VisualParameter* p = find_visual_parameter(field.constData());
        QVERIFY(p);
        QMap<QString, double> expected = defaults;
        // The expected record changes only when the value is taken, so a refused set must leave
        // every field as it was.
        if (taken)
            expected[p->name] = value;
        QCOMPARE(p->set(w, value), taken);
        QCOMPARE(record(w), expected);
    }

    // Builds one row for each slot and each of four values, named like "set_bass_amplifier 33".
    void setter_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        const char* setters[][2] = {
            {"set_bass_circle_radius", "bass_circle_radius"},
            {"set_bass_segments_radius_min", "bass_segments_radius_min"},
            {"set_bass_segments_radius_amplifier", "bass_segments_radius_amplifier"},
            {"set_kick_segment", "kick_segment"},
            {"set_kick_circle_radius", "kick_circle_radius"},
            {"set_bass_amplifier", "bass_amplifier"},
            {"set_kick_amplifier", "kick_amplifier"},
            {"set_bass_treshold", "bass_treshold"},
            {"set_kick_treshold", "kick_treshold"},
            {"set_guitar_circle_radius", "guitar_circle_radius"},
            {"set_guitar_segments_radius_min", "guitar_segments_radius_min"},
            {"set_guitar_segments_radius_amplifier", "guitar_segments_radius_amplifier"},
            {"set_guitar_amplifier", "guitar_amplifier"},
            {"set_guitar_treshold", "guitar_treshold"},
        };
        for (const auto& s : setters)
            for (double value : {33.0, 0.0, -2.0, 0.000123}) {
                // set_kick_segment takes an int, so 0.000123 is skipped for it; 33, 0 and -2 are
                // whole numbers and are kept.
                if (QByteArray(s[0]) == "set_kick_segment" && value != int(value))
                    continue;
                QTest::addRow("%s %g", s[0], value) << QByteArray(s[0]) << QString(s[1]) << value;
            }
    }

    // Through the meta-object, as the settings window reaches them: the value
    // lands unchanged in its one field and nothing else moves.
    void setter()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QString, field);
        QFETCH(double, value);
        MainWindow& w = *window;
        w.reset_visual_parameters();
        // A nonzero running peak, so a slot that cleared or reset the state fields would show up
        // as a difference.
        w.bass_peak = 0.5;
        QMap<QString, double> expected = record(w);
        expected[field] = value;
        // The argument type must match the slot's signature: int for kick_segment, qreal for the
        // rest. invokeMethod returns false when no slot of that name and type exists.
        const bool called = field == "kick_segment"
                                ? QMetaObject::invokeMethod(&w, slot.constData(), Q_ARG(int, int(value)))
                                : QMetaObject::invokeMethod(&w, slot.constData(), Q_ARG(qreal, value));
        QVERIFY(called);
        QCOMPARE(record(w), expected);
    }

private:
    // Created in initTestCase and deleted in cleanupTestCase.
    MainWindow* window = nullptr;
    QMap<QString, double> at_construction;
};

QTEST_MAIN(ParametersTest)
#include "test_parameters.moc"
