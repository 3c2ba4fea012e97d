// Settings kept between runs (a round trip, garbage files, Restore defaults)
// and the settings window showing the values in effect without relaying them.
#include <QDoubleSpinBox>
#include <QGraphicsEllipseItem>
#include <QGraphicsSceneMouseEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "app/mainwindow.h"
#include "app/storedsettings.h"
#include "support/asuser.h"
#include "settings/livesettings.h"
#include "settings/settings.h"
#include "visual/parameters.h"

namespace {

// Looks the box up by object name, first as a QDoubleSpinBox and then as a QSpinBox. If neither
// exists it returns NaN, and NaN fails the 1e-6 comparison in check_boxes_follow, so a missing box
// counts as a failure.
double box_value(Settings* settings, const char* name)
{
    if (auto* box = settings->findChild<QDoubleSpinBox*>(name))
        return box->value();
    if (auto* box = settings->findChild<QSpinBox*>(name))
        return box->value();
    return qQNaN();
}

// Every signal the settings window relays to the main window.
struct Relays {
    // Spies only on signals that the Settings class itself declares and whose names begin with
    // "set_". Starting at methodOffset skips the methods inherited from QWidget and QObject.
    explicit Relays(Settings* settings)
    {
        const QMetaObject* meta = settings->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && QByteArray(method.name()).startsWith("set_"))
                spies.push_back(std::make_unique<QSignalSpy>(settings, method));
        }
    }
    // Sums the emissions of all spied signals since construction, so zero means no "set_" signal
    // was emitted at all.
    int count() const
    {
        int n = 0;
        for (const auto& spy : spies)
            n += spy->size();
        return n;
    }
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

// Each box shows its parameter as in effect (clamped to the box's range).
void check_boxes_follow(MainWindow& w)
{
    // For each live setting it reads the parameter's current value from the window. The box must
    // show that value limited to the box's range; for example, a radius of 310 in a box whose
    // maximum is 300 must read 300.
    for (const LiveSetting& setting : live_settings) {
        const double value = find_visual_parameter(setting.parameter)->get(w);
        double shown = value;
        // Integer boxes are bounded through qBound<double>, so their int limits are compared as
        // doubles against the parameter's value.
        if (auto* box = w.settings->findChild<QDoubleSpinBox*>(setting.box))
            shown = qBound(box->minimum(), value, box->maximum());
        else if (auto* box = w.settings->findChild<QSpinBox*>(setting.box))
            shown = qBound<double>(box->minimum(), value, box->maximum());
        QVERIFY2(qAbs(box_value(w.settings, setting.box) - shown) < 1e-6, setting.parameter);
    }
}

// The warnings written while it lives.
struct Warnings {
    // The handler is a lambda without captures so that it converts to QtMessageHandler. It reaches
    // this object through the static current pointer, so only one Warnings should be live at a
    // time.
    Warnings()
    {
        current = this;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg)
                current->lines << text;
            // Every message, not only warnings, is passed on to the handler that was installed
            // before, so output still appears on stderr while it is recorded.
            current->previous(type, context, text);
        });
    }
    // Puts the earlier handler back, so warnings are collected only while this object lives.
    ~Warnings() { qInstallMessageHandler(previous); }
    QStringList lines;
    QtMessageHandler previous;
    static inline Warnings* current = nullptr;
};

// Files of this process grow no larger than `bytes` while it lives (none: -1).
struct FileSizeLimit {
    // The current limits are saved first so that the destructor can restore them. Passing -1
    // changes nothing and leaves active false, so the destructor also does nothing.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        if (bytes == rlim_t(-1))
            return;
        // Past the limit, write() fails with EFBIG instead of the signal ending the test.
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        // Starts from the saved limits so that only the soft limit changes and the hard limit
        // stays as it was.
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        // The limit counts as set only if setrlimit succeeded; otherwise the destructor restores
        // nothing.
        active = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (!active)
            return;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }
    rlimit saved{};
    bool active = false;
    void (*previous_handler)(int) = SIG_DFL;
};

}

class StoredSettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Creates or truncates a file in the test's temporary folder, writes the given bytes to it and
    // returns its path. With the default argument the file is empty.
    QString ini(const QString& name, const QByteArray& text = {})
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(text);
        return path;
    }

private slots:
    // At start the guitar radius box shows 240, and every other box shows its parameter as in
    // effect.
    void boxes_show_values_in_effect_at_start()
    {
        MainWindow w;
        check_boxes_follow(w);
        QCOMPARE(box_value(w.settings, "guitar_radius"), 240.0);
        FMOD_System_Release(w.system);
    }

    void boxes_follow_presets_and_drags()
    {
        MainWindow w;
        Relays relays(w.settings);
        const VisualParameterValues before = read_visual_parameters(w);
        for (int n = 1; n <= 3; ++n) {
            // Each preset slot is called by name through the meta-object with a null event, so the
            // slots must be invokable and must accept a null event.
            QMetaObject::invokeMethod(&w, qPrintable(QString("interaction_menu_toggle_preset_%1").arg(n)),
                                      Q_ARG(QGraphicsSceneMouseEvent*, nullptr));
            check_boxes_follow(w);
        }
        // A drag that takes the bass radius past the box's 300.
        w.interaction_menu_edit_toggle();
        // 299 is just below the box's maximum of 300, so a small growth during the drag takes the
        // radius past what the box can show.
        w.bass_circle_radius = 299;
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setButtons(Qt::LeftButton);
        const QPointF handle = w.bass_handle->pos() + QPointF(5, 5);
        // The drag starts from the handle's position plus (5, 5). The last scene position is that
        // point scaled by 1.5, and the check below confirms that this move made the radius exceed
        // 300.
        w.drag_x = handle.x();
        w.drag_y = handle.y();
        move.setLastScenePos(handle * 1.5);
        w.interaction_menu_edit_move1(&move);
        QVERIFY2(w.bass_circle_radius > 300, qPrintable(QString::number(w.bass_circle_radius)));
        check_boxes_follow(w);
        QCOMPARE(box_value(w.settings, "bass_radius"), 300.0);
        // Nothing went back: the clamped 300 did not replace the window's value.
        QCOMPARE(relays.count(), 0);
        QVERIFY(w.bass_circle_radius > 300);
        // The snapshot taken before the presets is not compared afterwards.
        Q_UNUSED(before);
        FMOD_System_Release(w.system);
    }

    // A box the user changes still reaches the window, once.
    void user_changes_are_relayed_once()
    {
        MainWindow w;
        Relays relays(w.settings);
        // Setting a box's value programmatically emits its change just as a user edit does.
        // Exactly one relay must follow, and the window's radius must take the new value.
        w.settings->findChild<QDoubleSpinBox*>("guitar_radius")->setValue(200);
        QCOMPARE(relays.count(), 1);
        QCOMPARE(w.guitar_circle_radius, 200.0);
        FMOD_System_Release(w.system);
    }

    void restore_defaults()
    {
        MainWindow w;
        // The lambda reads all six colours at the moment it is called. The start-up colours taken
        // here are compared with those left after Restore defaults.
        const auto colours = [&w]() {
            return QList<QColor>{w.bass_pen_color,     w.bass_brush_color, w.guitar_pen_color,
                                 w.guitar_brush_color, w.high_pen_color,   w.high_brush_color};
        };
        const QList<QColor> start_up = colours();
        // Four kinds of state are moved away from their defaults: the parameter preset, the colour
        // preset, the volume and one amplifier box. One click of the button must undo all of them.
        w.interaction_menu_toggle_preset_2(nullptr);
        w.interaction_menu_toggle_color_preset_3(nullptr);
        w.set_volume(0.3);
        w.settings->findChild<QDoubleSpinBox*>("bass_amplifier")->setValue(9);
        w.settings->findChild<QPushButton*>("restore_defaults")->click();
        QCOMPARE(read_visual_parameters(w), visual_parameter_defaults);
        QCOMPARE(w.preset, 0);
        QCOMPARE(w.color_preset, 0);
        // The start-up look, not the fainter one of a preset turned off.
        QCOMPARE(colours(), start_up);
        QCOMPARE(w.volume, 1.0);
        check_boxes_follow(w);
        FMOD_System_Release(w.system);
    }

    // The settings window is stored as the user left it: closed by the user,
    // it stays closed; closed by quitting (the main window goes first), or
    // not shown at start where windows cannot be placed, it stays open.
    void settings_window_as_left_data()
    {
        // The column how is a short script of steps, and a row may name more than one. The column
        // stored_value is the exact text expected under window/settings_open.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("stored_value");
        QTest::newRow("closed by the user") << "user"
                                            << "false";
        QTest::newRow("closed by quitting") << "quit"
                                            << "true";
        QTest::newRow("hinted, never shown") << "hint"
                                             << "true";
        QTest::newRow("hinted, shown, closed by the user") << "hint, user"
                                                           << "false";
    }

    void settings_window_as_left()
    {
        QFETCH(QString, how);
        QFETCH(QString, stored_value);
        // An empty file, so loading starts with nothing stored.
        const QString path = ini("left.ini");
        MainWindow w;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(w, file);
        w.show();
        // Rows whose script begins with "hint" show the shortcut hint instead of the settings
        // window. For "hint, user" the window is then opened, which must clear the hint, and it is
        // closed by the user below.
        if (how.startsWith("hint")) {
            w.hint_settings_window();
            QCOMPARE(w.hint_label->text(), QString("Ctrl+Comma: settings"));
            if (how.endsWith("user")) {
                w.show_settings_window();
                QVERIFY(w.hint_label->text().isEmpty());
            }
        } else {
            w.settings->show();
        }
        // endsWith("user") matches both "user" and "hint, user". "hint" alone closes nothing, so
        // the window was never shown.
        if (how.endsWith("user")) {
            w.settings->close();
        } else if (how == "quit") {
            // The order in which quitting closes the windows.
            w.close();
            w.settings->close();
        }
        stored.save(w, file);
        // A second QSettings opened on the same path reads the flag that save wrote.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("window/settings_open").toString(), stored_value);
        FMOD_System_Release(w.system);
    }

    // The inner block saves the settings and destroys its window. A second window then loads them,
    // so every value checked below came through the file.
    void round_trip()
    {
        const QString path = ini("round.ini");
        {
            MainWindow w;
            QSettings file(path, QSettings::IniFormat);
            StoredSettings stored;
            stored.load(w, file);
            // The visibility is set from the loaded flag before the first save, so that save finds
            // nothing changed and returns false.
            w.settings->setVisible(stored.settings_window_open);
            QVERIFY(!stored.save(w, file)); // nothing changed
            w.interaction_menu_toggle_preset_3(nullptr);
            w.interaction_menu_toggle_color_preset_2(nullptr);
            w.settings->findChild<QDoubleSpinBox*>("guitar_amplifier")->setValue(12.5);
            w.settings->findChild<QSpinBox*>("kick_segment")->setValue(21);
            w.set_volume(0.45);
            w.settings->findChild<QSpinBox*>("picture_offset")->setValue(-40);
            w.last_folder = "/music/jazz";
            w.set_repeat(SongQueue::Repeat::one);
            w.set_shuffle(true);
            // The settings window is hidden before the save, so false must be stored and then read
            // back at the check for settings_window_open.
            w.settings->hide();
            QVERIFY(stored.save(w, file));
            FMOD_System_Release(w.system);
        }
        MainWindow w;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(w, file);
        QCOMPARE(w.preset, 3);
        QCOMPARE(w.color_preset, 2);
        QCOMPARE(w.guitar_amplifier, 12.5);
        QCOMPARE(w.kick_segment, 21);
        // Preset 3's own values for what the settings window does not show.
        QCOMPARE(w.high_amplifier, 500.0);
        QCOMPARE(w.volume, 0.45);
        QCOMPARE(w.picture_offset_ms, -40);
        QCOMPARE(w.settings->findChild<QSpinBox*>("picture_offset")->value(), -40);
        QCOMPARE(w.last_folder, QString("/music/jazz"));
        QCOMPARE(w.queue.repeat(), SongQueue::Repeat::one);
        QCOMPARE(w.queue.shuffle(), true);
        QCOMPARE(stored.settings_window_open, false);
        // Loading must not restore edit mode, whatever the window was in.
        QVERIFY(!w.edit_mode);
        check_boxes_follow(w);
        FMOD_System_Release(w.system);
    }

    void garbage_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The expected order comes from the loader, not from the file. In the "out of range" row
        // the presets are warned about before the parameters, and kick_segment before
        // bass_treshold, even though the file lists them differently.
        QTest::addColumn<QStringList>("warned"); // keys named in warnings, in order
        QTest::newRow("not numbers") << QByteArray("[parameters]\nbass_circle_radius=wide\nguitar_amplifier=\n")
                                     << QStringList{"parameters/bass_circle_radius", "parameters/guitar_amplifier"};
        QTest::newRow("out of range") << QByteArray(
            "[parameters]\nbass_treshold=2\nkick_segment=5000\n"
            "[sound]\nvolume=-0.5\npicture_offset_ms=301\n[presets]\nparameters=4\ncolours=-1\n")
                                      << QStringList{
                                             "presets/parameters",       "presets/colours", "parameters/kick_segment",
                                             "parameters/bass_treshold", "sound/volume",    "sound/picture_offset_ms"};
        QTest::newRow("not whole") << QByteArray("[parameters]\nkick_segment=17.5\n[presets]\nparameters=1.5\n"
                                                 "[sound]\npicture_offset_ms=12.5\n")
                                   << QStringList{"presets/parameters", "parameters/kick_segment",
                                                  "sound/picture_offset_ms"};
        QTest::newRow("not finite") << QByteArray("[parameters]\nguitar_circle_radius=nan\nbass_amplifier=inf\n")
                                    << QStringList{"parameters/bass_amplifier", "parameters/guitar_circle_radius"};
        QTest::newRow("bad flag and geometry")
            << QByteArray("[window]\nsettings_open=maybe\ngeometry=@ByteArray(junk)\n")
            << QStringList{"window/geometry", "window/settings_open"};
        QTest::newRow("bad queue modes") << QByteArray("[queue]\nrepeat=always\nshuffle=1\n")
                                         << QStringList{"queue/repeat", "queue/shuffle"};
        // A QByteArray built from a plain char pointer would stop at the first NUL. sizeof minus
        // the terminating NUL keeps every byte, embedded NULs included. This row expects no
        // warnings.
        static const char junk[] = "\x01\xff\xfe[[[=\n\0\0=\n"; // with NULs: its length from sizeof
        QTest::newRow("binary junk") << QByteArray(junk, sizeof junk - 1) << QStringList{};
    }

    // Each bad value: its default and one warning; the file stays as it was.
    void garbage()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, warned);
        const QString path = ini("garbage.ini", text);
        QStringList warnings;
        // The pointer is static because the handler lambda cannot capture and still convert to
        // QtMessageHandler. This handler does not pass messages on, so warnings raised while
        // loading are collected without being printed.
        static QStringList* sink;
        sink = &warnings;
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg)
                    *sink << message;
            });
        MainWindow w;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(w, file);
        // The earlier handler is restored right after loading, so only warnings from load are
        // counted.
        qInstallMessageHandler(previous);

        QCOMPARE(read_visual_parameters(w), visual_parameter_defaults);
        QCOMPARE(w.preset, 0);
        QCOMPARE(w.color_preset, 0);
        QCOMPARE(w.volume, 1.0);
        QCOMPARE(w.picture_offset_ms, 0);
        QCOMPARE(w.queue.repeat(), SongQueue::Repeat::off);
        QCOMPARE(w.queue.shuffle(), false);
        // The flag defaults to true, so a file with a bad value leaves the settings window open.
        QCOMPARE(stored.settings_window_open, true);
        QCOMPARE(warnings.size(), warned.size());
        for (int i = 0; i < warned.size(); ++i)
            QVERIFY2(warnings[i].contains(" for " + warned[i] + ";"), qPrintable(warnings[i]));

        w.settings->setVisible(stored.settings_window_open);
        // The window is placed just as at start-up. Since no value changed from what was loaded,
        // save must write nothing and leave the bad bytes untouched.
        stored.window_placed(w);
        QVERIFY(!stored.save(w, file));
        QFile after(path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), text);
        FMOD_System_Release(w.system);
    }

    // A file that was no settings file is replaced at the first change, and
    // stderr says so rather than that it was left alone.
    void garbage_replaced_is_told()
    {
        // Its unclosed group makes QSettings report a format error.
        static const char junk[] = "\x01\xff\xfe\n[\xff\x01\n\0\0=\n";
        // The file's bytes include NULs, so the length again comes from sizeof.
        const QString path = ini("junk.ini", QByteArray(junk, sizeof junk - 1));
        MainWindow w;
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(w, file);
        // Warnings are collected only after load, so the single line expected below comes from
        // save replacing the unreadable file.
        Warnings warnings;
        w.set_volume(0.25);
        QVERIFY(stored.save(w, file));
        QCOMPARE(warnings.lines,
                 QStringList{path + " could not be read as settings; it was replaced with the current ones"});
        // The replaced file now parses and holds the volume set before the save.
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("sound/volume").toDouble(), 0.25);
        FMOD_System_Release(w.system);
    }

    // Three ways a save can fail: the folder path is a plain file, writes run past a size limit,
    // or the folder has no write permission.
    void save_failures_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a file where the folder should be") << "file in the way";
        QTest::newRow("disk full") << "disk full";
        QTest::newRow("read-only folder") << "read-only folder";
    }

    // A save that cannot write says so once, on stderr and in the shown
    // window's status bar, leaves the file that is there as it was, and is
    // tried again at the next save.
    void save_failures()
    {
        QFETCH(QString, cause);
        if (cause == "read-only folder")
            RUN_ROW_AS_NOBODY_IF_PRIVILEGED();
        QTemporaryDir place;
        // The settings file lives in a subfolder of a fresh temporary folder, so each row starts
        // from its own layout.
        const QString folder = place.filePath("Velora");
        const QString path = folder + "/Velora.ini";
        const QByteArray before = "[sound]\nvolume=0.5\n";
        // For this row a plain file takes the folder's path, so neither the folder nor the
        // settings file can be created. The other rows create the folder with a settings file
        // holding before.
        if (cause == "file in the way") {
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(folder));
            QFile existing(path);
            QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(before) == before.size());
        }
        // With read and search permission but no write permission, no file can be created or
        // renamed in the folder.
        if (cause == "read-only folder")
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        MainWindow w;
        w.show();
        QSettings file(path, QSettings::IniFormat);
        StoredSettings stored;
        stored.load(w, file);
        Warnings warnings;
        {
            // The file size limit fails writes as a full disk does (EFBIG).
            FileSizeLimit full(cause == "disk full" ? 64 : -1);
            // Two saves with different volumes both fail. The single warning checked below shows
            // that repeated failures are reported only once.
            w.set_volume(0.25);
            QVERIFY(!stored.save(w, file));
            w.set_volume(0.3);
            QVERIFY(!stored.save(w, file));
        }
        // Lines that mention "settings" are counted, so any other warnings do not disturb the
        // count.
        QCOMPARE(warnings.lines.filter("settings").size(), 1);
        QVERIFY2(warnings.lines.filter("settings").first().startsWith("cannot save the settings to " + path),
                 qPrintable(warnings.lines.join('\n')));
        // The path is HTML-escaped because the status label shows rich text.
        QCOMPARE(w.status_label->text(), "<font color=\"red\">Settings not saved</font>: " + path.toHtmlEscaped());
        // For "file in the way" there is no settings file to compare, so only the other rows check
        // that the old bytes and the single file remain.
        if (cause != "file in the way") {
            QFile after(path);
            QVERIFY(after.open(QIODevice::ReadOnly));
            QCOMPARE(after.readAll(), before);
            // Only the settings file is in the folder, so a failed save leaves no other file
            // behind.
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"Velora.ini"});
        }

        // The cause of each failure is removed. The next save must then succeed and write 0.3, the
        // value set after the first failed save.
        if (cause == "file in the way")
            QVERIFY(QFile::remove(folder));
        else if (cause == "read-only folder")
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(stored.save(w, file));
        QCOMPARE(QSettings(path, QSettings::IniFormat).value("sound/volume").toDouble(), 0.3);
        FMOD_System_Release(w.system);
    }
};

QTEST_MAIN(StoredSettingsTest)
#include "test_stored_settings.moc"
