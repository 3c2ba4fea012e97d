// The visual parameter record: defaults, setter slots and the reset.
#include <QtTest>

#include "app/mainwindow.h"

namespace {

// The record's fields by name, doubles and ints apart.
const struct {
    const char* name;
    double MainWindow::*field;
    double preset;
} reals[] = {
    {"bass_peak", &MainWindow::bass_peak, 0.0},
    {"bass_circle_radius", &MainWindow::bass_circle_radius, 120.0},
    {"bass_segments_radius_min", &MainWindow::bass_segments_radius_min, 6.0},
    {"bass_segments_radius_amplifier", &MainWindow::bass_segments_radius_amplifier, 2.0},
    {"kick_circle_radius", &MainWindow::kick_circle_radius, 15.0},
    {"bass_amplifier", &MainWindow::bass_amplifier, 6.0},
    {"kick_amplifier", &MainWindow::kick_amplifier, 5.0},
    {"bass_treshold", &MainWindow::bass_treshold, 0.0},
    {"kick_treshold", &MainWindow::kick_treshold, 0.06},
    {"guitar_peak", &MainWindow::guitar_peak, 0.0},
    {"guitar_circle_radius", &MainWindow::guitar_circle_radius, 240.0},
    {"guitar_segments_radius_min", &MainWindow::guitar_segments_radius_min, 4.0},
    {"guitar_segments_radius_amplifier", &MainWindow::guitar_segments_radius_amplifier, 2.0},
    {"guitar_amplifier", &MainWindow::guitar_amplifier, 15.0},
    {"guitar_treshold", &MainWindow::guitar_treshold, 0.0001},
    {"high_peak", &MainWindow::high_peak, 0.0},
    {"high_circle_radius", &MainWindow::high_circle_radius, 40.0},
    {"high_segments_radius_min", &MainWindow::high_segments_radius_min, 1.0},
    {"high_segments_radius_amplifier", &MainWindow::high_segments_radius_amplifier, 2.0},
    {"high_amplifier", &MainWindow::high_amplifier, 120.0},
    {"high_treshold", &MainWindow::high_treshold, 0.0001},
};

const struct {
    const char* name;
    int MainWindow::*field;
    int preset;
} ints[] = {
    {"bass_segments", &MainWindow::bass_segments, 100},
    {"kick_segment", &MainWindow::kick_segment, 17},
    {"guitar_segments", &MainWindow::guitar_segments, 300},
    {"guitar_first_bin", &MainWindow::guitar_first_bin, 150},
    {"high_segments", &MainWindow::high_segments, 300},
    {"high_first_bin", &MainWindow::high_first_bin, 900},
};

// Every field by name, ints widened; exact, so a comparison shows which differ.
QMap<QString, double> record(const MainWindow& w)
{
    QMap<QString, double> r;
    for (const auto& f : reals)
        r[f.name] = w.*f.field;
    for (const auto& f : ints)
        r[f.name] = w.*f.field;
    return r;
}

QMap<QString, double> defaults()
{
    QMap<QString, double> r;
    for (const auto& f : reals)
        r[f.name] = f.preset;
    for (const auto& f : ints)
        r[f.name] = f.preset;
    return r;
}

}

class ParametersTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(int(std::size(reals) + std::size(ints)), 27);
        window = new MainWindow;
        at_construction = record(*window);
    }

    void cleanupTestCase()
    {
        FMOD_System_Release(window->system);
        delete window;
    }

    void defaults_after_construction()
    {
        QCOMPARE(at_construction, defaults());
    }

    // Every field, the peaks included, comes back from any value.
    void reset_restores_every_field()
    {
        MainWindow& w = *window;
        for (const auto& f : reals)
            w.*f.field = -7.5;
        for (const auto& f : ints)
            w.*f.field = -7;
        const int preset = w.preset = 2;
        const int color_preset = w.color_preset = 3;
        w.reset_visual_parameters();
        QCOMPARE(record(w), defaults());
        // The active presets are not part of the record.
        QCOMPARE(w.preset, preset);
        QCOMPARE(w.color_preset, color_preset);
    }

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
        w.bass_peak = 0.5;
        QMap<QString, double> expected = record(w);
        expected[field] = value;
        const bool called = field == "kick_segment"
            ? QMetaObject::invokeMethod(&w, slot.constData(), Q_ARG(int, int(value)))
            : QMetaObject::invokeMethod(&w, slot.constData(), Q_ARG(qreal, value));
        QVERIFY(called);
        QCOMPARE(record(w), expected);
    }

private:
    MainWindow* window = nullptr;
    QMap<QString, double> at_construction;
};

QTEST_MAIN(ParametersTest)
#include "test_parameters.moc"
