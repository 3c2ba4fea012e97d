// The settings window: its form, and the relay of box values to the main window.
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "app/mainwindow.h"
#include "settings/settings.h"
#include "settings/settingsform.h"

namespace {
// Row and column of a widget in the grid of its parent; (-1, -1) if not there.
QPair<int, int> cell_of(QWidget* widget, QGridLayout* grid)
{
    // A null grid is treated like a widget missing from the grid, so callers may pass the result
    // of qobject_cast on a parent layout that is not a QGridLayout and still get (-1, -1).
    int index = grid ? grid->indexOf(widget) : -1;
    if (index < 0)
        return {-1, -1};
    int row, column, row_span, column_span;
    grid->getItemPosition(index, &row, &column, &row_span, &column_span);
    // A widget spanning more than one cell yields (-2, -2), so any comparison against a single
    // expected cell fails instead of passing on the top-left corner alone.
    if (row_span != 1 || column_span != 1)
        return {-2, -2};
    return {row, column};
}

// Object names in the order of the given list; groups() passes direct children, whose order is
// their creation order, so the comparison checks that order too.
QStringList names(const QList<QWidget*>& widgets)
{
    QStringList result;
    for (QWidget* w : widgets)
        result << w->objectName();
    return result;
}

// One live row of the relay: the box, the signal it drives, the main window
// field at the end, that field's start value, and a value to change it to.
struct Relay {
    // Object name of the spin box, looked up with findChild and matched against the data tag in
    // spin_boxes().
    const char* box;
    const char* signal;
    // Reads the main window field as a double, so the one int field, kick_segment, compares the
    // same way as the others.
    double (*field)(const MainWindow&);
    double start;
    double changed;
};

// Thirteen rows, one per box that has a signal; set_kick_circle_radius_signal has no box and so no
// row. Each changed value is in its box's range and has no more digits than the box shows, so
// relay() can compare it exactly; kick_segment's 42 is whole because relay() passes it through
// int.
const Relay relays[] = {
    {"bass_radius", "set_bass_circle_radius_signal", [](const MainWindow& w) { return w.bass_circle_radius; }, 120,
     75.5},
    {"bass_segment_radius", "set_bass_segments_radius_min_signal",
     [](const MainWindow& w) { return w.bass_segments_radius_min; }, 6, 3.25},
    {"bass_segment_radius_amplifier", "set_bass_segments_radius_amplifier_signal",
     [](const MainWindow& w) { return w.bass_segments_radius_amplifier; }, 2, -12.345678},
    {"kick_segment", "set_kick_segment_signal", [](const MainWindow& w) { return double(w.kick_segment); }, 17, 42},
    {"bass_amplifier", "set_bass_amplifier_signal", [](const MainWindow& w) { return w.bass_amplifier; }, 6, -7.5},
    {"kick_amplifier", "set_kick_amplifier_signal", [](const MainWindow& w) { return w.kick_amplifier; }, 5, 9.25},
    {"bass_treshold", "set_bass_treshold_signal", [](const MainWindow& w) { return w.bass_treshold; }, 0, 0.1234},
    {"kick_treshold", "set_kick_treshold_signal", [](const MainWindow& w) { return w.kick_treshold; }, 0.06, 1.5},
    {"guitar_radius", "set_guitar_circle_radius_signal", [](const MainWindow& w) { return w.guitar_circle_radius; },
     240, 250},
    {"guitar_segment_radius", "set_guitar_segments_radius_min_signal",
     [](const MainWindow& w) { return w.guitar_segments_radius_min; }, 4, 7.75},
    {"guitar_segment_radius_amplifier", "set_guitar_segments_radius_amplifier_signal",
     [](const MainWindow& w) { return w.guitar_segments_radius_amplifier; }, 2, 123.456789},
    {"guitar_amplifier", "set_guitar_amplifier_signal", [](const MainWindow& w) { return w.guitar_amplifier; }, 15,
     -5000},
    {"guitar_treshold", "set_guitar_treshold_signal", [](const MainWindow& w) { return w.guitar_treshold; }, 0.0001,
     0.5},
};

// A main window as the program builds it, with its settings window; the
// engine is released at the end, as the program does.
struct Fixture {
    // window is declared before settings, so it is fully built when its settings pointer is copied
    // here.
    Fixture() : settings(window.settings) {}
    ~Fixture() { FMOD_System_Release(window.system); }

    template <typename Box>
    Box* box(const char* name)
    {
        // Null when no child has that name or the child is not a Box; relay() relies on this to
        // try a double box first and fall back to an int box.
        return settings->findChild<Box*>(name);
    }

    MainWindow window;
    Settings* settings;
};

// Records every signal of a settings window.
struct AllSignals {
    explicit AllSignals(Settings* settings)
    {
        const QMetaObject* meta = settings->metaObject();
        // Starting at methodOffset skips the signals inherited from QWidget and QObject, so only
        // the Settings class's own signals are watched.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.emplace_back(std::make_unique<QSignalSpy>(settings, method));
        }
    }
    // Signal name -> values, for every signal that fired.
    QMap<QString, QList<double>> fired() const
    {
        QMap<QString, QList<double>> result;
        for (const auto& spy : spies)
            for (const QList<QVariant>& args : *spy)
                result[QString(spy->signal()).section('(', 0, 0)] << args.at(0).toDouble();
        return result;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

}

class SettingsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Box texts below are written with a '.' decimal point.
        QLocale::setDefault(QLocale::c());
    }

    void init()
    {
        // A connection made by a misspelt signature fails only with a warning.
        QTest::failOnWarning(QRegularExpression("QObject::connect"));
    }

    void window()
    {
        Settings settings;
        QCOMPARE(settings.objectName(), QString("Settings"));
        QCOMPARE(settings.windowTitle(), QString("Settings"));
        // The window's exact built size.
        QCOMPARE(settings.size(), QSize(513, 410));
        QVERIFY(settings.isWindow());
        // The top-level layout must be the form's own gridLayout, which groups() then uses to find
        // each group's cell.
        QVERIFY(settings.layout() == settings.ui->gridLayout);
        QCOMPARE(settings.layout()->objectName(), QString("gridLayout"));

        // A name given before the build stays.
        QWidget named;
        named.setObjectName("mine");
        // setupUi on a widget that already has a name must keep that name rather than overwrite it
        // with "Settings".
        SettingsForm form;
        form.setupUi(&named);
        QCOMPARE(named.objectName(), QString("mine"));
    }

    // The fourteen relayed changes keep the first places in the meta-object;
    // the window's own signals come after them.
    void signals_in_order()
    {
        // The meta-object belongs to the class, so it is still valid after the temporary Settings
        // is destroyed.
        const QMetaObject* meta = Settings().metaObject();
        QStringList names;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).methodType() == QMetaMethod::Signal)
                names << meta->method(i).methodSignature();
        // Twenty signals: the fourteen relayed ones (kick_segment carries an int, the rest a
        // double) followed by the six window signals; any added, removed or reordered signal
        // changes this list.
        QCOMPARE(names, (QStringList{"set_bass_circle_radius_signal(double)",
                                     "set_bass_segments_radius_min_signal(double)",
                                     "set_bass_segments_radius_amplifier_signal(double)",
                                     "set_kick_segment_signal(int)",
                                     "set_kick_circle_radius_signal(double)",
                                     "set_bass_amplifier_signal(double)",
                                     "set_kick_amplifier_signal(double)",
                                     "set_bass_treshold_signal(double)",
                                     "set_kick_treshold_signal(double)",
                                     "set_guitar_circle_radius_signal(double)",
                                     "set_guitar_segments_radius_min_signal(double)",
                                     "set_guitar_segments_radius_amplifier_signal(double)",
                                     "set_guitar_amplifier_signal(double)",
                                     "set_guitar_treshold_signal(double)",
                                     "placed()",
                                     "restore_defaults_requested()",
                                     "input_chosen(QString)",
                                     "inputs_wanted()",
                                     "look_option_chosen(int,int)",
                                     "picture_offset_chosen(int)"}));
    }

    void groups_data()
    {
        // Each row's data tag is the group's object name, looked up in groups().
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("grid");
        QTest::addColumn<QStringList>("widgets");

        // Guitar sits top-left in the 3 by 2 outer grid; its ten children alternate boxes and
        // labels in the order the form creates them.
        QTest::newRow("groupBox") << "Guitar:" << 0 << 0 << "gridLayout_2"
                                  << QStringList{"guitar_radius",
                                                 "label",
                                                 "label_2",
                                                 "label_3",
                                                 "label_4",
                                                 "label_5",
                                                 "guitar_amplifier",
                                                 "guitar_treshold",
                                                 "guitar_segment_radius",
                                                 "guitar_segment_radius_amplifier"};
        QTest::newRow("groupBox_2") << "Bass:" << 0 << 1 << "gridLayout_3"
                                    << QStringList{"bass_radius",
                                                   "label_6",
                                                   "label_7",
                                                   "label_8",
                                                   "label_9",
                                                   "label_10",
                                                   "bass_amplifier",
                                                   "bass_treshold",
                                                   "bass_segment_radius",
                                                   "bass_segment_radius_amplifier"};
        // Kick has three labels and three boxes, one row fewer than Guitar and Bass, and no radius
        // box.
        QTest::newRow("groupBox_3") << "Kick:" << 1 << 0 << "gridLayout_4"
                                    << QStringList{"kick_amplifier", "kick_segment", "label_11",
                                                   "label_12",       "label_13",     "kick_treshold"};
        // Snare and Hi-hat hold only a placeholder label.
        QTest::newRow("groupBox_4") << "Snare:" << 1 << 1 << "gridLayout_5" << QStringList{"label_14"};
        QTest::newRow("groupBox_5") << "Hi-hat:" << 2 << 0 << "gridLayout_6" << QStringList{"label_15"};
        // The name "globa_guitar_segments" is the widget's object name as the form gives it.
        QTest::newRow("groupBox_6") << "Global:" << 2 << 1 << "gridLayout_7"
                                    << QStringList{"label_16", "label_17", "global_bass_segments",
                                                   "globa_guitar_segments"};
    }

    // Each group in its cell, holding exactly its widgets, in creation order.
    void groups()
    {
        QFETCH(QString, title);
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, grid);
        QFETCH(QStringList, widgets);

        Settings settings;
        // The data tag is the group's object name.
        auto* group = settings.findChild<QGroupBox*>(QTest::currentDataTag());
        QVERIFY(group);
        QVERIFY(group->parentWidget() == &settings);
        QCOMPARE(group->title(), title);
        // Position in the outer grid, row then column; (-2, -2) would mean the group spans cells.
        QCOMPARE(cell_of(group, settings.ui->gridLayout), qMakePair(row, column));
        QVERIFY(group->layout());
        QCOMPARE(group->layout()->objectName(), grid);
        // Direct children only, so widgets inside nested containers would not count, and the order
        // must match the data.
        QCOMPARE(names(group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)), widgets);
    }

    void labels_data()
    {
        // The data tag begins with the label's object name; any text after the first space is a
        // note that labels() drops.
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("text");

        QTest::newRow("label") << "groupBox" << 0 << "Radius:";
        QTest::newRow("label_4") << "groupBox" << 1 << "Amplifier:";
        QTest::newRow("label_5") << "groupBox" << 2 << "Treshold:";
        QTest::newRow("label_2") << "groupBox" << 3 << "Segment radius:";
        QTest::newRow("label_3") << "groupBox" << 4 << "Segment radius amplifier:";
        QTest::newRow("label_6") << "groupBox_2" << 0 << "Radius:";
        QTest::newRow("label_7") << "groupBox_2" << 1 << "Amplifier:";
        QTest::newRow("label_8") << "groupBox_2" << 2 << "Treshold:";
        QTest::newRow("label_9") << "groupBox_2" << 3 << "Segment radius:";
        QTest::newRow("label_10") << "groupBox_2" << 4 << "Segment radius amplifier:";
        QTest::newRow("label_11") << "groupBox_3" << 0 << "Segment:";
        QTest::newRow("label_12") << "groupBox_3" << 1 << "Amplifier:";
        QTest::newRow("label_13") << "groupBox_3" << 2 << "Treshold:";
        // The snare placeholder sits in row 1 of its grid, not row 0.
        QTest::newRow("label_14 (snare placeholder, row 0 empty)") << "groupBox_4" << 1 << "TODO";
        QTest::newRow("label_15 (hi-hat placeholder)") << "groupBox_5" << 0 << "TODO";
        QTest::newRow("label_16") << "groupBox_6" << 0 << "Bass segments:";
        QTest::newRow("label_17") << "groupBox_6" << 1 << "Guitar segments:";
    }

    void labels()
    {
        QFETCH(QString, group);
        QFETCH(int, row);
        QFETCH(QString, text);

        Settings settings;
        // Cuts the tag at the first space, so "label_14 (snare placeholder, row 0 empty)" becomes
        // "label_14".
        QString name = QString(QTest::currentDataTag()).section(' ', 0, 0);
        auto* label = settings.findChild<QLabel*>(name);
        QVERIFY(label);
        QCOMPARE(label->parentWidget()->objectName(), group);
        // Every label sits in column 0 of its group's grid, its box in column 1.
        QCOMPARE(cell_of(label, qobject_cast<QGridLayout*>(label->parentWidget()->layout())), qMakePair(row, 0));
        QCOMPARE(label->text(), text);
        // No label has a buddy, so none gives keyboard focus to its box.
        QVERIFY(!label->buddy());
    }

    // What each box shows and does: the text it starts with, the text after
    // one Up key, and the ends a value past either side is held at. Each
    // change goes out through the box's own signal with the number shown.
    void spin_boxes_data()
    {
        // Each row's tag is the box's object name; disabled rows give only the start text, since
        // spin_boxes() returns before stepping.
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("texts");

        const QString g1 = "groupBox", g2 = "groupBox_2", g3 = "groupBox_3", g6 = "groupBox_6";
        // Start, after Up, lowest, highest.
        QTest::newRow("guitar_radius") << g1 << 0 << true << QStringList{"99.00", "100.00", "0.00", "300.00"};
        // The two ends need not be symmetric: this box goes down to -99990000.00 but up only to
        // 99.99.
        QTest::newRow("guitar_amplifier") << g1 << 1 << true << QStringList{"15.00", "16.00", "-99990000.00", "99.99"};
        QTest::newRow("guitar_treshold") << g1 << 2 << true << QStringList{"0.0000", "0.0001", "0.0000", "1.0000"};
        QTest::newRow("guitar_segment_radius") << g1 << 3 << true << QStringList{"0.50", "1.50", "0.00", "99.99"};
        QTest::newRow("guitar_segment_radius_amplifier")
            << g1 << 4 << true << QStringList{"400.000000", "401.000000", "-1000.000000", "1000.000000"};
        QTest::newRow("bass_radius") << g2 << 0 << true << QStringList{"60.00", "61.00", "0.00", "300.00"};
        QTest::newRow("bass_amplifier") << g2 << 1 << true << QStringList{"6.00", "7.00", "-99.99", "99.99"};
        QTest::newRow("bass_treshold") << g2 << 2 << true << QStringList{"0.0000", "0.0001", "0.0000", "1.0000"};
        QTest::newRow("bass_segment_radius") << g2 << 3 << true << QStringList{"2.00", "3.00", "0.00", "99.99"};
        QTest::newRow("bass_segment_radius_amplifier")
            << g2 << 4 << true << QStringList{"16.000000", "17.000000", "-1000.000000", "1000.000000"};
        QTest::newRow("kick_segment") << g3 << 0 << true << QStringList{"17", "18", "0", "99"};
        QTest::newRow("kick_amplifier") << g3 << 1 << true << QStringList{"5.00", "6.00", "-99.99", "99.99"};
        QTest::newRow("kick_treshold") << g3 << 2 << true << QStringList{"0.06", "0.07", "0.00", "99.99"};
        // The global boxes are disabled and show fixed counts.
        QTest::newRow("global_bass_segments") << g6 << 0 << false << QStringList{"100"};
        QTest::newRow("globa_guitar_segments") << g6 << 1 << false << QStringList{"160"};
    }

    void spin_boxes()
    {
        QFETCH(QString, group);
        QFETCH(int, row);
        QFETCH(bool, enabled);
        QFETCH(QStringList, texts);

        Settings settings;
        // QAbstractSpinBox covers both QDoubleSpinBox and QSpinBox boxes.
        auto* box = settings.findChild<QAbstractSpinBox*>(QTest::currentDataTag());
        QVERIFY(box);
        QCOMPARE(box->parentWidget()->objectName(), group);
        QCOMPARE(cell_of(box, qobject_cast<QGridLayout*>(box->parentWidget()->layout())), qMakePair(row, 1));
        QCOMPARE(box->isEnabled(), enabled);
        // The text carries the box's decimals, so "0.0000" checks four places where "0.00" checks
        // two.
        QCOMPARE(box->text(), texts.first());
        QVERIFY(box->keyboardTracking());
        QVERIFY(!box->wrapping());
        if (!enabled)
            return;

        // Spies start after construction, so the values the form sets while building do not count
        // as changes.
        AllSignals all(&settings);
        QTest::keyClick(box, Qt::Key_Up);
        QStringList shown{box->text()};
        // -1e12 and 1e12 lie past every box's range, so each box is held at its own minimum and
        // maximum; a QSpinBox takes an int, so it gets the int limits instead.
        for (const double beyond : {-1e12, 1e12}) {
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
                d->setValue(beyond);
            else
                qobject_cast<QSpinBox*>(box)->setValue(beyond < 0 ? std::numeric_limits<int>::min()
                                                                  : std::numeric_limits<int>::max());
            shown << box->text();
        }
        // shown holds three texts, after Up, at the low end and at the high end, matching
        // texts[1..3].
        QCOMPARE(shown, texts.mid(1));

        // Matches the box's name to its relay row; every enabled box in the data must have one.
        const auto relay = std::find_if(std::begin(relays), std::end(relays),
                                        [](const Relay& r) { return r.box == QString(QTest::currentDataTag()); });
        QVERIFY(relay != std::end(relays));
        const QMap<QString, QList<double>> fired = all.fired();
        // Only the box's own signal fires, with no side effects on other signals.
        QCOMPARE(fired.keys(), QStringList{relay->signal});
        // One emission per shown text; for example, kick_segment gives 18, 0 and 99, three
        // distinct values and so three signals.
        QCOMPARE(fired.first().size(), shown.size());
        // A step adds in binary: 0.06 + 0.01 goes out as 0.0699999...
        for (int i = 0; i < shown.size(); ++i)
            QVERIFY2(qAbs(fired.first()[i] - QLocale::c().toDouble(shown[i])) < 1e-9,
                     qPrintable(QString("%1 shown, %2 relayed").arg(shown[i]).arg(fired.first()[i], 0, 'g', 17)));
    }

    // Tab visits the enabled boxes group by group, row by row, skips the
    // disabled global boxes, and ends on the Input group's boxes, the Look
    // group's boxes and the Restore defaults button.
    void tab_order()
    {
        Settings settings;
        settings.show();
        settings.activateWindow();
        // Focus and Tab only move in an active window, so the test waits for activation before
        // moving focus.
        QVERIFY(QTest::qWaitForWindowActive(&settings));

        auto* first = settings.findChild<QWidget*>("guitar_radius");
        first->setFocus();
        QStringList visited{QApplication::focusWidget()->objectName()};
        // 22 Tabs give 23 entries; the last shows the chain wrapping from restore_defaults back to
        // guitar_radius.
        for (int i = 0; i < 22; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(visited, (QStringList{"guitar_radius",
                                       "guitar_amplifier",
                                       "guitar_treshold",
                                       "guitar_segment_radius",
                                       "guitar_segment_radius_amplifier",
                                       "bass_radius",
                                       "bass_amplifier",
                                       "bass_treshold",
                                       "bass_segment_radius",
                                       "bass_segment_radius_amplifier",
                                       "kick_amplifier",
                                       "kick_segment",
                                       "kick_treshold",
                                       "input",
                                       "picture_offset",
                                       "look_kick",
                                       "look_motion",
                                       "look_release_ms",
                                       "look_background",
                                       "look_fullscreen",
                                       "look_loudness",
                                       "restore_defaults",
                                       "guitar_radius"}));

        // A disabled widget does not take focus, so focus stays on guitar_radius from the wrap.
        settings.findChild<QWidget*>("global_bass_segments")->setFocus();
        QCOMPARE(QApplication::focusWidget()->objectName(), QString("guitar_radius"));
    }

    // The box values are not relayed at start: the main window keeps its own.
    void start_values()
    {
        // The Fixture builds a full main window, so the fields hold whatever the window set, not
        // the box values: bass_radius shows 60.00 in a lone Settings, yet the field stays at its
        // start of 120.
        Fixture f;
        for (const Relay& r : relays)
            QVERIFY2(qFuzzyCompare(r.field(f.window), r.start), r.box);
    }

    void relay_data()
    {
        QTest::addColumn<int>("index");
        // One row per relay, tagged by box name, so a failure names the box.
        for (int i = 0; i < int(std::size(relays)); ++i)
            QTest::newRow(relays[i].box) << i;
    }

    // A change reaches its own field, through its own signal, once, and no other.
    void relay()
    {
        QFETCH(int, index);
        const Relay& r = relays[index];
        Fixture f;
        // Spies are made after the Fixture, so anything sent while the window was being built is
        // not recorded.
        AllSignals all(f.settings);

        // Every relay box is a QDoubleSpinBox except kick_segment, which takes the int branch with
        // 42.
        if (auto* d = f.box<QDoubleSpinBox>(r.box))
            d->setValue(r.changed);
        else
            f.box<QSpinBox>(r.box)->setValue(int(r.changed));

        QMap<QString, QList<double>> fired = all.fired();
        QCOMPARE(fired.keys(), QStringList{r.signal});
        QCOMPARE(fired.first().size(), 1);
        // Exact comparison; it holds because each changed value fits the box's range and decimals.
        QCOMPARE(fired.first().at(0), r.changed);
        for (const Relay& other : relays) {
            // Every other field must keep its start value, so a signal wired to the wrong field
            // fails here.
            double expected = &other == &r ? r.changed : other.start;
            QVERIFY2(qFuzzyCompare(other.field(f.window), expected), other.box);
        }
    }

    // Keyboard tracking: each keystroke that leaves a number is a change.
    void typing_relays_each_keystroke()
    {
        Fixture f;
        f.settings->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.settings));
        auto* box = f.box<QDoubleSpinBox>("guitar_radius");
        // The signature is written with qreal, which Qt normalizes to the double the signal
        // carries.
        QSignalSpy spy(f.settings, SIGNAL(set_guitar_circle_radius_signal(qreal)));

        box->setFocus();
        // Selecting the whole text first makes the keys replace the old value instead of being
        // inserted into it.
        box->selectAll();
        QTest::keyClicks(box, "250");

        QList<double> values;
        for (const QList<QVariant>& args : spy)
            values << args.at(0).toDouble();
        // With keyboard tracking on, each keystroke that leaves a number is sent at once: "2",
        // then "25", then "250".
        QCOMPARE(values, (QList<double>{2, 25, 250}));
        // The last value reaches the main window field exactly.
        QCOMPARE(f.window.guitar_circle_radius, 250.0);
    }

    void threshold_steps()
    {
        Fixture f;
        // In the Fixture the box shows 0.0001, not the 0.0000 a lone Settings shows, so the window
        // must set it while being built.
        auto* box = f.box<QDoubleSpinBox>("guitar_treshold");
        AllSignals all(f.settings);

        // The box starts at the value in effect, 0.0001.
        QCOMPARE(box->text(), QString("0.0001"));
        // One step is 0.0001: the first Down reaches 0, and the second is held at the minimum and
        // sends nothing.
        QTest::keyClick(box, Qt::Key_Down);
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(box->value(), 0.0);
        QTest::keyClick(box, Qt::Key_Up);
        // Two emissions only, 0 then 0.0001, confirming the held Down sent nothing.
        QCOMPARE(all.fired(), (QMap<QString, QList<double>>{{QString("set_guitar_treshold_signal"), {0.0, 0.0001}}}));
        QCOMPARE(box->text(), QString("0.0001"));
    }

    // Neither the initial values nor a repeat of the shown value is a change.
    void same_value_relays_nothing()
    {
        Fixture f;
        AllSignals all(f.settings);
        // Disabled boxes are included; setting a box to its current value must not emit for any of
        // them.
        for (QAbstractSpinBox* box : f.settings->findChildren<QAbstractSpinBox*>()) {
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box))
                d->setValue(d->value());
            else
                qobject_cast<QSpinBox*>(box)->setValue(qobject_cast<QSpinBox*>(box)->value());
        }
        // An empty map means no Settings signal fired at all.
        QVERIFY(all.fired().isEmpty());
    }

    // No box drives the kick circle radius, whatever the user does to them.
    void kick_circle_radius_never_relayed()
    {
        Fixture f;
        // Copied before any change so the final comparison is exact.
        double kick_circle_radius = f.window.kick_circle_radius;
        AllSignals all(f.settings);
        for (QAbstractSpinBox* box : f.settings->findChildren<QAbstractSpinBox*>()) {
            // Disabled boxes ignore steps, so only enabled ones are driven.
            if (!box->isEnabled())
                continue;
            // Up then Down may bring a box back to its start, but each step is a separate change
            // and fires its signal.
            box->stepUp();
            box->stepDown();
            if (auto* d = qobject_cast<QDoubleSpinBox*>(box)) {
                d->setValue(d->minimum());
                d->setValue(d->maximum());
            } else {
                auto* i = qobject_cast<QSpinBox*>(box);
                i->setValue(i->minimum());
                i->setValue(i->maximum());
            }
        }
        // Keys are signal names, so a signal that fired many times still counts once.
        QMap<QString, QList<double>> fired = all.fired();
        // The Look group's release box relays its own signal.
        QVERIFY(fired.remove("look_option_chosen") == 1);
        // And the picture offset its own.
        QVERIFY(fired.remove("picture_offset_chosen") == 1);
        // Thirteen keys remain, one per relay row, and set_kick_circle_radius_signal is not among
        // them.
        QCOMPARE(fired.size(), 13);
        QVERIFY(!fired.contains(QString("set_kick_circle_radius_signal")));
        // Exact comparison: the field is never touched, not merely left close to its start.
        QCOMPARE(f.window.kick_circle_radius, kick_circle_radius);
    }
};

// Builds the application object the widgets need, then runs every private slot as a test, with
// data functions feeding their rows.
QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
