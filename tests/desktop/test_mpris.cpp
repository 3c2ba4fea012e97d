// The MPRIS interfaces on a private session bus (the test runs under
// dbus-run-session): methods as the desktop calls them, from a connection of
// their own, against a real window on the real engine (SDL's dummy driver).
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QGraphicsRectItem>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QtTest>

#include "app/mainwindow.h"
#include "desktop/cover.h"
#include "desktop/mpris.h"
#include "support/marks.h"
#include "windowonbus.h"

namespace {
// An MP3 of a second with a 16x16 PNG in its tags, in `dir`.
QString write_covered_song(const QTemporaryDir& dir)
{
    const QString path = dir.filePath("covered.mp3");
    QProcess ffmpeg;
    // Two lavfi inputs, a one-second sine and a 16x16 colour clip; both are mapped, the video is
    // cut to one frame, encoded as PNG and marked attached_pic, so it is written into the MP3's
    // ID3v2.3 tags rather than as a stream.
    ffmpeg.start("ffmpeg", {"-y",
                            "-loglevel",
                            "error",
                            "-f",
                            "lavfi",
                            "-i",
                            "sine=duration=1",
                            "-f",
                            "lavfi",
                            "-i",
                            "color=size=16x16:duration=0.1",
                            "-map",
                            "0",
                            "-map",
                            "1",
                            "-frames:v",
                            "1",
                            "-c:a",
                            "libmp3lame",
                            "-c:v",
                            "png",
                            "-disposition:v",
                            "attached_pic",
                            "-id3v2_version",
                            "3",
                            path});
    // An empty string means ffmpeg was missing, ran over 30 s or failed; callers check for it with
    // QVERIFY before using the path.
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? path : QString();
}

// Used both in gdbus's method names and in TrackSignals' subscription, so the two name the same
// interface.
const QString track_list_interface = "org.mpris.MediaPlayer2.TrackList";

// Runs gdbus call on the player's object, the event loop turning meanwhile,
// as the window answers on this thread; `out` takes what it printed.
bool gdbus(const QStringList& arguments, QString& out)
{
    QProcess p;
    // Merged channels put gdbus's error text into out as well, which the tests search for
    // InvalidArgs.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("gdbus", QStringList{"call", "--session", "--dest", Mpris::service, "--object-path", Mpris::object_path}
                         + arguments);
    // qWaitFor keeps the event loop turning; a blocking waitForFinished would leave the window's
    // answer unsent until gdbus gave up.
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 10000)) {
        // After 10 s the process is killed and reaped and out says so, so a hang fails the test
        // instead of stalling it.
        p.kill();
        p.waitForFinished();
        out = "gdbus did not answer";
        return false;
    }
    out = QString::fromUtf8(p.readAll());
    // Success needs a normal exit with code 0; a D-Bus error reply makes gdbus exit with a nonzero
    // code.
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // Failures are logged with their arguments, including the calls the tests expect to fail.
    if (!ok)
        qDebug().noquote() << "gdbus" << arguments.join(' ') << ":" << out;
    return ok;
}

// An object path in gdbus's notation.
QString object(const QString& path)
{
    // E.g. object("/a/1") gives objectpath '/a/1', which gdbus parses as a typed object path
    // rather than a string.
    return "objectpath '" + path + "'";
}

// The track ids in gdbus's output, in order.
QStringList track_ids(const QString& text)
{
    // Compiled once; matches only this player's numbered ids, so the NoTrack path and '/bogus' are
    // not counted.
    static const QRegularExpression id("/org/velora/Velora/track/[0-9]+");
    QStringList ids;
    // globalMatch walks the text left to right, so ids come in the order gdbus printed them.
    for (const QRegularExpressionMatch& m : id.globalMatch(text))
        ids << m.captured();
    return ids;
}

// The track list's signals, as a client on its own connection sees them.
class TrackSignals : public QObject
{
    Q_OBJECT

public:
    // A named connection of its own, so signals travel over the bus as to any other client; the
    // empty service and member match every sender and every signal of the interface.
    TrackSignals() : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "track-signals"))
    {
        bus_.connect(QString(), Mpris::object_path, track_list_interface, QString(), this,
                     SLOT(on_signal(QDBusMessage)));
    }
    // Drops the named connection, so a later TrackSignals connects under the same name afresh.
    ~TrackSignals() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    // Filled in arrival order: every signal's member name, and the track path each kind of signal
    // names.
    QStringList names, removed, added_after, changed;

public slots:
    void on_signal(const QDBusMessage& message)
    {
        names << message.member();
        const QVariantList args = message.arguments();
        // TrackRemoved names the removed track first; TrackAdded's second argument is the track it
        // was added after; TrackMetadataChanged names the changed track first. A missing argument
        // gives an empty path.
        if (message.member() == "TrackRemoved")
            removed << args.value(0).value<QDBusObjectPath>().path();
        else if (message.member() == "TrackAdded")
            added_after << args.value(1).value<QDBusObjectPath>().path();
        else if (message.member() == "TrackMetadataChanged")
            changed << args.value(0).value<QDBusObjectPath>().path();
    }

private:
    QDBusConnection bus_;
};

QString status_word(const QString& status)
{
    // "<font color="green">Paused</font>: path" -> "Paused"
    const int open = status.indexOf('>'), close = status.indexOf("</font>");
    // E.g. <font color="green">Paused</font>: /s.wav finds '>' at 19 and </font> at 26, giving the
    // 6 characters Paused; text without both marks is returned whole.
    return open >= 0 && close > open ? status.mid(open + 1, close - open - 1) : status;
}
}

class MprisTest : public QObject
{
    Q_OBJECT

    Songs songs;

private slots:
    // Stops the run at once when the songs or the bus are missing, instead of failing every row.
    void initTestCase()
    {
        QVERIFY2(songs.ok, "test songs could not be written");
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "no session bus: run this test under dbus-run-session");
    }

    void methods_data()
    {
        QTest::addColumn<QString>("state"); // reached through the key slots first
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("status");  // PlaybackStatus afterwards
        QTest::addColumn<QString>("message"); // the status bar's word
        QTest::addColumn<QString>("marks");   // play stop

        // Each row gives the state reached, the method called, PlaybackStatus after it, the status
        // bar's word, and the play and stop buttons' marks. Pause when stopped stays Stopped,
        // while Play and PlayPause start the song.
        QTest::newRow("Play when stopped") << "stopped"
                                           << "Play"
                                           << "Playing"
                                           << "Playing"
                                           << "black grey";
        QTest::newRow("Play while playing") << "playing"
                                            << "Play"
                                            << "Playing"
                                            << "Playing"
                                            << "black grey";
        QTest::newRow("Play when paused resumes") << "paused"
                                                  << "Play"
                                                  << "Playing"
                                                  << "Playing"
                                                  << "black grey";
        QTest::newRow("Pause while playing") << "playing"
                                             << "Pause"
                                             << "Paused"
                                             << "Paused"
                                             << "grey grey";
        QTest::newRow("Pause when paused") << "paused"
                                           << "Pause"
                                           << "Paused"
                                           << "Paused"
                                           << "grey grey";
        QTest::newRow("Pause when stopped") << "stopped"
                                            << "Pause"
                                            << "Stopped"
                                            << "Stopped"
                                            << "grey black";
        QTest::newRow("PlayPause while playing") << "playing"
                                                 << "PlayPause"
                                                 << "Paused"
                                                 << "Paused"
                                                 << "grey grey";
        QTest::newRow("PlayPause when paused") << "paused"
                                               << "PlayPause"
                                               << "Playing"
                                               << "Playing"
                                               << "black grey";
        QTest::newRow("PlayPause when stopped") << "stopped"
                                                << "PlayPause"
                                                << "Playing"
                                                << "Playing"
                                                << "black grey";
        QTest::newRow("Stop while playing") << "playing"
                                            << "Stop"
                                            << "Stopped"
                                            << "Stopped"
                                            << "grey black";
        QTest::newRow("Stop when paused") << "paused"
                                          << "Stop"
                                          << "Stopped"
                                          << "Stopped"
                                          << "grey black";
        // Next and Previous change neither the status nor the marks here.
        QTest::newRow("Next does nothing") << "playing"
                                           << "Next"
                                           << "Playing"
                                           << "Playing"
                                           << "black grey";
        QTest::newRow("Previous does nothing") << "paused"
                                               << "Previous"
                                               << "Paused"
                                               << "Paused"
                                               << "grey grey";
    }

    void methods()
    {
        QFETCH(QString, state);
        QFETCH(QString, method);
        QFETCH(QString, status);
        QFETCH(QString, message);
        QFETCH(QString, marks);

        // A fresh window per row, so no row's state carries into the next.
        Fixture f;
        QVERIFY(f.mpris);
        f.reach(state, songs.song);
        Client client;

        // Called from the client's own connection; an error reply fails the row before any state
        // is compared.
        const QDBusMessage reply = client.call(player_interface, method);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QCOMPARE(client.property(player_interface, "PlaybackStatus").toString(), status);
        QCOMPARE(status_word(f.window.status_label->text()), message);
        // The label holds HTML, so the path is compared escaped, at the end of the text.
        QVERIFY2(f.window.status_label->text().endsWith(songs.song.toHtmlEscaped()),
                 qPrintable(f.window.status_label->text()));
        // E.g. after Stop the result is grey black: the play button's mark, then the stop
        // button's.
        QCOMPARE(mark(f.window.play_button) + " " + mark(f.window.stop_button), marks);
    }

    void fixed_properties_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");

        // Read right after the window is built, before the test opens any song.
        QTest::newRow("Identity") << root_interface << "Identity" << QVariant("Velora");
        QTest::newRow("DesktopEntry") << root_interface << "DesktopEntry" << QVariant("org.velora.Velora");
        QTest::newRow("CanQuit") << root_interface << "CanQuit" << QVariant(true);
        QTest::newRow("CanRaise") << root_interface << "CanRaise" << QVariant(true);
        QTest::newRow("HasTrackList") << root_interface << "HasTrackList" << QVariant(true);
        QTest::newRow("CanSetFullscreen") << root_interface << "CanSetFullscreen" << QVariant(true);
        QTest::newRow("SupportedUriSchemes")
            << root_interface << "SupportedUriSchemes" << QVariant(QStringList{"file"});
        QTest::newRow("CanGoNext") << player_interface << "CanGoNext" << QVariant(false);
        QTest::newRow("CanGoPrevious") << player_interface << "CanGoPrevious" << QVariant(false);
        QTest::newRow("CanControl") << player_interface << "CanControl" << QVariant(true);
        QTest::newRow("Rate") << player_interface << "Rate" << QVariant(1.0);
    }

    void fixed_properties()
    {
        QFETCH(QString, interface);
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        Fixture f;
        Client client;
        QCOMPARE(client.property(interface, name), value);
    }

    void mime_types_are_the_format_table()
    {
        Fixture f;
        Client client;
        // The format table lists audio/ogg for ogg, oga and opus, and audio/x-vorbis+ogg for ogg
        // and oga; the property must still carry each type once.
        QStringList types = client.property(root_interface, "SupportedMimeTypes").toStringList();
        QVERIFY(types.contains("audio/mpeg"));
        QVERIFY(types.contains("audio/flac"));
        // removeDuplicates returns how many it removed; 0 means no type was repeated.
        QCOMPARE(types.removeDuplicates(), 0);
    }

    void song_properties()
    {
        Fixture f;
        Client client;
        // With nothing opened, the track id is the NoTrack path.
        QCOMPARE(client.property(player_interface, "PlaybackStatus").toString(), "Stopped");
        QCOMPARE(client.metadata().value("mpris:trackid").value<QDBusObjectPath>().path(),
                 "/org/mpris/MediaPlayer2/TrackList/NoTrack");

        f.window.open_and_play(QFile::encodeName(songs.song));
        const QVariantMap meta = client.metadata();
        // mpris:length is in microseconds: 6000000 is the six-second test song.
        QCOMPARE(meta.value("mpris:length").toLongLong(), 6000000);
        QCOMPARE(meta.value("xesam:title").toString(), "song.wav");
        QCOMPARE(meta.value("xesam:url").toString(), QUrl::fromLocalFile(songs.song).toString());
        const QString track = meta.value("mpris:trackid").value<QDBusObjectPath>().path();
        QVERIFY2(track.startsWith("/org/velora/Velora/track/"), qPrintable(track));
        QCOMPARE(client.property(player_interface, "CanPlay").toBool(), true);
        QCOMPARE(client.property(player_interface, "CanPause").toBool(), true);
        QCOMPARE(client.property(player_interface, "CanSeek").toBool(), true);

        // A second song is a new track.
        f.window.open_and_play(QFile::encodeName(songs.other));
        // Opening another song gives a new id, not a reused one.
        QVERIFY(client.metadata().value("mpris:trackid").value<QDBusObjectPath>().path() != track);

        // Position moves while playing.
        QTRY_VERIFY_WITH_TIMEOUT(client.property(player_interface, "Position").toLongLong() > 100000, 3000);
    }

    // The album and track number of the song's tags.
    void song_tags()
    {
        QTemporaryDir dir;
        const QString tagged = dir.filePath("tagged.ogg");
        QProcess ffmpeg;
        // A one-second Vorbis file tagged with an album and track 3 of 12; only the 3 is expected
        // as xesam:trackNumber.
        ffmpeg.start("ffmpeg", {"-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=duration=1", "-metadata",
                                "album=Night Drive", "-metadata", "track=3/12", "-c:a", "libvorbis", tagged});
        QVERIFY(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
        Fixture f;
        Client client;
        f.window.open_and_play(QFile::encodeName(tagged));
        const QVariantMap meta = client.metadata();
        QCOMPARE(meta.value("xesam:album").toString(), "Night Drive");
        QCOMPARE(meta.value("xesam:trackNumber").toInt(), 3);
        f.window.open_and_play(QFile::encodeName(songs.song));
        // After an untagged song the keys are absent, not empty, and this is checked at once,
        // without waiting.
        QVERIFY(!client.metadata().contains("xesam:album"));
        QVERIFY(!client.metadata().contains("xesam:trackNumber"));
    }

    // Where a song's cover comes from: the picture in the file, else a
    // cover.jpg or folder.jpg beside it, in any case; none without either.
    void cover_data()
    {
        QTest::addColumn<bool>("embedded");  // an MP3 with a picture in its tags, else a WAV
        QTest::addColumn<QString>("beside"); // a picture's name beside the song, "" for none
        QTest::addColumn<QString>("from");   // "file", "beside" or "" for no cover
        // The rows cover case and choice: FOLDER.JPG counts, front.jpg does not, and a picture in
        // the file wins over one beside it.
        QTest::newRow("in the file") << true << ""
                                     << "file";
        QTest::newRow("cover.jpg beside") << false << "cover.jpg"
                                          << "beside";
        QTest::newRow("FOLDER.JPG beside") << false << "FOLDER.JPG"
                                           << "beside";
        QTest::newRow("the file's before one beside") << true << "cover.jpg"
                                                      << "file";
        QTest::newRow("another picture beside") << false << "front.jpg"
                                                << "";
        QTest::newRow("none") << false << ""
                              << "";
    }

    void cover()
    {
        QFETCH(bool, embedded);
        QFETCH(QString, beside);
        QFETCH(QString, from);
        QTemporaryDir dir, cache;
        // Covered songs get a folder of their own; uncovered rows use the shared songs folder.
        const QString song = embedded ? write_covered_song(dir) : songs.song;
        QVERIFY(!song.isEmpty());
        // The picture is only bytes, not a JPEG: the beside case expects them copied exactly as
        // written.
        if (!beside.isEmpty()) {
            QFile picture(QFileInfo(song).dir().filePath(beside));
            QVERIFY(picture.open(QIODevice::WriteOnly));
            picture.write("picture beside");
        }
        // The songs' folder is shared: the picture goes with this row.
        const auto remove_picture = qScopeGuard([&] {
            if (!beside.isEmpty())
                QFile::remove(QFileInfo(song).dir().filePath(beside));
        });
        // A fresh cache folder per row keeps each row's copies apart.
        const QString file = cover_file(QFile::encodeName(song), cache.path());
        if (from.isEmpty()) {
            QCOMPARE(file, QString());
            // Without a cover, nothing is written to the cache.
            QVERIFY(QDir(cache.path()).isEmpty());
            return;
        }
        QCOMPARE(QFileInfo(file).dir().path(), cache.path());
        QFile copy(file);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const QByteArray data = copy.readAll();
        if (from == "file") {
            QVERIFY(file.endsWith(".png"));
            // The copy of an embedded cover keeps the PNG's bytes, which start with its signature.
            QVERIFY(data.startsWith("\x89PNG"));
        } else {
            QVERIFY(file.endsWith(".jpg"));
            QCOMPARE(data, QByteArray("picture beside"));
        }
        // Found again, the same copy: the name comes from the picture.
        QCOMPARE(cover_file(QFile::encodeName(song), cache.path()), file);
        // The second lookup reuses the copy rather than adding another.
        QCOMPARE(QDir(cache.path()).entryList(QDir::Files).size(), 1);
    }

    // Metadata's mpris:artUrl: the cover's copy in the cache folder, once
    // found; gone as soon as a song without one plays.
    void art_url()
    {
        QTemporaryDir dir;
        const QString covered = write_covered_song(dir);
        QVERIFY(!covered.isEmpty());
        Fixture f;
        Client client;
        f.window.open_and_play(QFile::encodeName(covered));
        // Waited for, since the key may appear only after open_and_play returns.
        QTRY_VERIFY(client.metadata().contains("mpris:artUrl"));
        const QUrl url(client.metadata().value("mpris:artUrl").toString());
        QVERIFY(url.isLocalFile());
        // The URL names a file in the cover folder, not in the song's own folder.
        QCOMPARE(QFileInfo(url.toLocalFile()).dir().path(), cover_folder());
        QVERIFY(QFile::exists(url.toLocalFile()));
        f.window.open_and_play(QFile::encodeName(songs.song));
        // Checked at once: the key is gone as soon as open_and_play returns for a song without a
        // cover.
        QVERIFY(!client.metadata().contains("mpris:artUrl"));
    }

    // Fullscreen both ways: set by a client, and told when the key changes it.
    void fullscreen()
    {
        Fixture f;
        Client client;
        QCOMPARE(client.property(root_interface, "Fullscreen").toBool(), false);
        // Properties.Set from the client reaches the window's own flag.
        QCOMPARE(client.set_property(root_interface, "Fullscreen", true).type(), QDBusMessage::ReplyMessage);
        QVERIFY(f.window.fullscreen);
        QTRY_VERIFY(!client.root_changes.isEmpty());
        QCOMPARE(client.root_changes.last().value("Fullscreen").toBool(), true);
        // The window's own toggle, the one the key uses, must be signalled too, now with false.
        f.window.toggle_fullscreen();
        QTRY_COMPARE(client.root_changes.last().value("Fullscreen").toBool(), false);
        QCOMPARE(client.property(root_interface, "Fullscreen").toBool(), false);
        // Only a boolean is taken.
        QCOMPARE(client.set_property(root_interface, "Fullscreen", "yes").errorName(),
                 QString("org.freedesktop.DBus.Error.InvalidArgs"));
        // The refused string left the window as it was.
        QVERIFY(!f.window.fullscreen);
    }

    // Properties.Set: good values are taken, bad ones refused with
    // InvalidArgs and the mode left as it was.
    void set_values_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("error"); // "" when taken
        const QString invalid = "org.freedesktop.DBus.Error.InvalidArgs";
        // A string that is not a loop mode, or a non-string, is refused; Shuffle takes only a
        // boolean; Rate only 1.0, so both 0 and 2 are refused.
        QTest::newRow("LoopStatus Track") << "LoopStatus" << QVariant("Track") << "";
        QTest::newRow("LoopStatus unknown") << "LoopStatus" << QVariant("Bogus") << invalid;
        QTest::newRow("LoopStatus a number") << "LoopStatus" << QVariant(1) << invalid;
        QTest::newRow("Shuffle true") << "Shuffle" << QVariant(true) << "";
        QTest::newRow("Shuffle a string") << "Shuffle" << QVariant("true") << invalid;
        QTest::newRow("Shuffle a number") << "Shuffle" << QVariant(1) << invalid;
        QTest::newRow("Rate 1") << "Rate" << QVariant(1.0) << "";
        QTest::newRow("Rate 0") << "Rate" << QVariant(0.0) << invalid;
        QTest::newRow("Rate 2") << "Rate" << QVariant(2.0) << invalid;
        QTest::newRow("Volume a string") << "Volume" << QVariant("loud") << invalid;
        QTest::newRow("a read-only property")
            << "PlaybackStatus" << QVariant("Playing") << "org.freedesktop.DBus.Error.PropertyReadOnly";
    }

    void set_values()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(QString, error);
        Fixture f;
        Client client;
        f.window.open_and_play(QFile::encodeName(songs.song));
        // Read first, so a refused Set can be shown to change nothing.
        const QVariant before = client.property(player_interface, name);
        const QDBusMessage reply = client.set_property(player_interface, name, value);
        if (error.isEmpty()) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            // A taken value reads back as it was sent.
            QCOMPARE(client.property(player_interface, name), value);
        } else {
            QCOMPARE(reply.errorName(), error);
            QCOMPARE(client.property(player_interface, name), before);
        }
    }

    // Next calls sent without waiting move the place at once and start only
    // the last place's song: a property asked after 2,000 of them is answered
    // long before 2,000 song starts would end (about 10 s).
    void a_burst_of_next_calls()
    {
        Fixture f;
        Client client;
        f.window.open_queue(paths_of_text({songs.song, songs.other}));
        QTRY_VERIFY(f.window.playing);
        // Repeat all lets Next wrap: from the first of two songs, 2001 Nexts land on the second,
        // since an odd count flips index 0 to 1.
        f.window.set_repeat(SongQueue::Repeat::all);
        QSignalSpy started(&f.window, &MainWindow::song_changed);
        // A separate named connection sends the burst, so the calls queue up without waiting for
        // answers.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "burst");
        const QDBusMessage next =
            QDBusMessage::createMethodCall(Mpris::service, Mpris::object_path, player_interface, "Next");
        QElapsedTimer answered;
        answered.start();
        for (int i = 0; i < 2001; ++i)
            bus.asyncCall(next);
        // Asked from the client's connection while the burst is still being handled; the answer
        // must come within 3 s.
        QCOMPARE(client.property(player_interface, "PlaybackStatus").toString(), QString("Playing"));
        QVERIFY2(answered.elapsed() < 3000, qPrintable(QString::number(answered.elapsed())));
        QTRY_COMPARE(f.window.song_path, QFile::encodeName(songs.other));
        QCOMPARE(f.window.queue.current(), 1);
        // Fewer than 20 song_changed signals: the window started far fewer songs than it received
        // Nexts.
        QVERIFY2(started.count() < 20, qPrintable(QString::number(started.count())));
        QDBusConnection::disconnectFromBus("burst");
    }

    // Next, Previous, CanGoNext and CanGoPrevious follow the queue; LoopStatus
    // and Shuffle are the window's repeat and shuffle modes, both ways.
    void queue()
    {
        Fixture f;
        Client client;
        f.window.open_queue(paths_of_text({songs.song, songs.other}));
        QTRY_VERIFY(f.window.playing);
        struct Row {
            const char* call;    // a method of the player, or "Property=value" to set
            QString song;        // the song playing after it
            bool next, previous; // CanGoNext, CanGoPrevious after it
        };
        // Rows run in order on one window: a second Next at the end without repeat stays put, and
        // Playlist lets Previous wrap from the first song to the last.
        const Row rows[] = {
            {"", songs.song, true, false},
            {"Next", songs.other, false, true},
            {"Next", songs.other, false, true},
            {"Previous", songs.song, true, false},
            {"LoopStatus=Playlist", songs.song, true, true},
            {"Previous", songs.other, true, true},
            // N leaves repeat one's song for the next, and there is none.
            {"LoopStatus=Track", songs.other, false, true},
            {"LoopStatus=None", songs.other, false, true},
        };
        for (const Row& row : rows) {
            const QString call = row.call;
            // "LoopStatus=Playlist" sets LoopStatus to Playlist; the empty call only checks the
            // starting state.
            if (call.contains('='))
                client.set_property(player_interface, call.section('=', 0, 0), call.section('=', 1));
            else if (!call.isEmpty())
                QCOMPARE(client.call(player_interface, call).type(), QDBusMessage::ReplyMessage);
            QTRY_COMPARE(f.window.song_path, row.song);
            QCOMPARE(client.property(player_interface, "CanGoNext").toBool(), row.next);
            QCOMPARE(client.property(player_interface, "CanGoPrevious").toBool(), row.previous);
            // The URL is fully encoded, so the space in other song.wav appears as %20.
            QCOMPARE(client.metadata().value("xesam:url").toString(),
                     QUrl::fromLocalFile(row.song).toString(QUrl::FullyEncoded));
        }
        QCOMPARE(client.property(player_interface, "LoopStatus").toString(), QString("None"));
        // The window's own repeat key moves None to Playlist, and both the property and its change
        // signal follow.
        f.window.cycle_repeat();
        QCOMPARE(client.property(player_interface, "LoopStatus").toString(), QString("Playlist"));
        QTRY_COMPARE(client.changes.last().value("LoopStatus").toString(), QString("Playlist"));

        // OpenUri of a folder: its songs replace the queue, sorted by name.
        QCOMPARE(client.call(player_interface, "OpenUri", {QUrl::fromLocalFile(songs.dir.path()).toString()}).type(),
                 QDBusMessage::ReplyMessage);
        // Sorted by name, other song.wav comes before song.wav, and the first of them plays.
        QTRY_COMPARE(f.window.queue.songs(), paths_of_text({songs.other, songs.song}));
        QTRY_COMPARE(f.window.song_path, songs.other);

        QCOMPARE(client.property(player_interface, "Shuffle").toBool(), false);
        client.set_property(player_interface, "Shuffle", true);
        // Set through D-Bus, the queue's own shuffle flag turns on; toggled by the window, the
        // property turns off.
        QVERIFY(f.window.queue.shuffle());
        QCOMPARE(client.property(player_interface, "Shuffle").toBool(), true);
        f.window.toggle_shuffle();
        QCOMPARE(client.property(player_interface, "Shuffle").toBool(), false);
    }

    // The track list through gdbus, a client of its own, as the desktop
    // would use it: ids stay with their songs through every edit, and each
    // edit is signalled.
    void track_list()
    {
        // third.wav stays in the shared songs folder afterwards; QtTest runs slots in declaration
        // order, so queue has already run and its folder open found only two songs.
        const QString third = songs.dir.filePath("third.wav");
        // Two seconds of stereo at 44.1 kHz.
        QVERIFY(testaudio::write_wav_int16(third, testaudio::sine(550, 0.5, 44100, 2.0, 2), 44100, 2));
        Fixture f;
        TrackSignals seen;
        f.window.open_queue(paths_of_text({songs.song, songs.other, third}));
        QTRY_VERIFY(f.window.playing);
        // Opening a queue replaces the whole list, signalled once.
        QTRY_COMPARE(seen.names.count("TrackListReplaced"), 1);

        QString out;
        QVERIFY(gdbus({"--method", "org.freedesktop.DBus.Properties.Get", track_list_interface, "Tracks"}, out));
        const QStringList ids = track_ids(out);
        QCOMPARE(ids.size(), 3);
        // Tags come from the queue builder's thread, the length with them.
        QTRY_VERIFY(f.window.queue.index(1).data(SongQueue::length_role).toLongLong() == 6000);
        // One known id and one unknown path: the answer holds only the known one, with its length
        // in microseconds.
        QVERIFY(gdbus(
            {"--method", track_list_interface + ".GetTracksMetadata", "[objectpath '" + ids[1] + "', '/bogus']"}, out));
        QVERIFY2(out.contains("'xesam:title': <'other song.wav'>") && out.contains("<int64 6000000>"), qPrintable(out));
        QCOMPARE(track_ids(out), QStringList{ids[1]});

        // GoTo plays the given track, and Metadata's track id then names it.
        QVERIFY(gdbus({"--method", track_list_interface + ".GoTo", object(ids[1])}, out));
        QTRY_COMPARE(f.window.song_path, QFile::encodeName(songs.other));
        QVERIFY(gdbus({"--method", "org.freedesktop.DBus.Properties.Get", player_interface, "Metadata"}, out));
        QVERIFY2(out.contains(ids[1]), qPrintable(out));

        // Removing the first track signals its id, and the remaining ids keep their order.
        QVERIFY(gdbus({"--method", track_list_interface + ".RemoveTrack", object(ids[0])}, out));
        QTRY_COMPARE(seen.removed, QStringList{ids[0]});
        QVERIFY(gdbus({"--method", "org.freedesktop.DBus.Properties.Get", track_list_interface, "Tracks"}, out));
        QCOMPARE(track_ids(out), ids.mid(1));
        // An id gone or never given changes nothing.
        QVERIFY(gdbus({"--method", track_list_interface + ".RemoveTrack", object(ids[0])}, out));
        // Removing the same id again leaves both songs.
        QCOMPARE(f.window.queue.size(), 2);

        // Adds song.wav after ids[1] without making it current; a file once removed comes back
        // under a new id, since ids belong to queue entries, not files.
        QVERIFY(gdbus({"--method", track_list_interface + ".AddTrack", QUrl::fromLocalFile(songs.song).toString(),
                       object(ids[1]), "false"},
                      out));
        QTRY_COMPARE(f.window.queue.songs(), paths_of_text({songs.other, songs.song, third}));
        QTRY_COMPARE(seen.added_after, QStringList{ids[1]});
        QVERIFY(gdbus({"--method", "org.freedesktop.DBus.Properties.Get", track_list_interface, "Tracks"}, out));
        const QStringList now = track_ids(out);
        QCOMPARE(now.size(), 3);
        // Neighbours keep their ids, the new entry's id is unseen, and the playing song is
        // unchanged.
        QCOMPARE(now[0], ids[1]);
        QCOMPARE(now[2], ids[2]);
        QVERIFY(!ids.contains(now[1]));
        QCOMPARE(f.window.song_path, QFile::encodeName(songs.other));
        // A TrackMetadataChanged names the new entry.
        QTRY_VERIFY(seen.changed.contains(now[1]));

        // Only local files, after a track that is there.
        QVERIFY(!gdbus(
            {"--method", track_list_interface + ".AddTrack", "http://example.org/a.ogg", object(ids[1]), "false"},
            out));
        // Refused as InvalidArgs: a non-file URL, and a track to insert after that was already
        // removed.
        QVERIFY2(out.contains("InvalidArgs"), qPrintable(out));
        QVERIFY(!gdbus({"--method", track_list_interface + ".AddTrack", QUrl::fromLocalFile(third).toString(),
                        object(ids[0]), "false"},
                       out));
        QVERIFY2(out.contains("InvalidArgs"), qPrintable(out));

        // Added and made current: it plays.
        QVERIFY(gdbus({"--method", track_list_interface + ".AddTrack", QUrl::fromLocalFile(third).toString(),
                       object("/org/mpris/MediaPlayer2/TrackList/NoTrack"), "true"},
                      out));
        // After NoTrack means at the start, and true makes it current: four entries, third.wav
        // first and playing.
        QTRY_COMPARE(f.window.queue.size(), 4);
        QCOMPARE(f.window.queue.path(0), QFile::encodeName(third));
        QTRY_COMPARE(f.window.song_path, QFile::encodeName(third));
    }

    void volume_both_ways()
    {
        Fixture f;
        Client client;
        f.window.open_and_play(QFile::encodeName(songs.song));

        QCOMPARE(client.set_property(player_interface, "Volume", 0.4).type(), QDBusMessage::ReplyMessage);
        // Set by a client, the window's volume takes the value and the change is signalled.
        QCOMPARE(f.window.volume, 0.4);
        QCOMPARE(client.property(player_interface, "Volume").toDouble(), 0.4);
        QTRY_VERIFY(!client.changes.isEmpty());
        QCOMPARE(client.changes.last().value("Volume").toDouble(), 0.4);

        // Out of range: clamped as the window clamps the volume keys.
        client.set_property(player_interface, "Volume", -1.0);
        // E.g. -1 reads back as 0.
        QCOMPARE(client.property(player_interface, "Volume").toDouble(), 0.0);

        client.changes.clear();
        // Changed by the window, the new volume is signalled to the client.
        f.window.set_volume(0.7);
        QTRY_VERIFY(!client.changes.isEmpty());
        QCOMPARE(client.changes.last().value("Volume").toDouble(), 0.7);
        // Muted, the player reports silence.
        f.window.toggle_mute();
        // Muting is signalled as a volume of 0.0.
        QTRY_COMPARE(client.changes.last().value("Volume").toDouble(), 0.0);
    }

    void properties_changed_signals()
    {
        Fixture f;
        Client client;
        // Settle the subscription before the first change.
        client.property(player_interface, "PlaybackStatus");

        f.window.open_and_play(QFile::encodeName(songs.song));
        QTRY_VERIFY(!client.changes.isEmpty());
        // Several signals may carry the first start's changes; merged, a later value of a property
        // replaces an earlier one.
        QVariantMap seen;
        for (const QVariantMap& change : client.changes)
            seen.insert(change);
        QCOMPARE(seen.value("PlaybackStatus").toString(), "Playing");
        QVERIFY(seen.contains("Metadata"));

        client.changes.clear();
        client.call(player_interface, "Pause");
        QTRY_VERIFY(!client.changes.isEmpty());
        QCOMPARE(client.changes.last().value("PlaybackStatus").toString(), "Paused");
        // Only what changed is sent.
        QVERIFY(!client.changes.last().contains("Metadata"));

        client.changes.clear();
        // Stopping from the window, not the bus, is signalled as Stopped too.
        f.window.stop_song();
        QTRY_VERIFY(!client.changes.isEmpty());
        QCOMPARE(client.changes.last().value("PlaybackStatus").toString(), "Stopped");
    }

    void seeking()
    {
        Fixture f;
        Client client;
        f.window.open_and_play(QFile::encodeName(songs.song));
        // SetPosition needs the current track's id; a stale one is ignored below.
        const QDBusObjectPath track = client.metadata().value("mpris:trackid").value<QDBusObjectPath>();

        // 3 s into the six-second song: one Seeked with 3000000 µs, and the window within half a
        // second of 3000 ms.
        client.call(player_interface, "SetPosition", {QVariant::fromValue(track), qlonglong(3000000)});
        QTRY_COMPARE(client.seeks.size(), 1);
        QCOMPARE(client.seeks.last(), 3000000);
        QVERIFY(qAbs(f.window.position_ms() - 3000) < 500);

        // Seek is relative: from about 3 s, minus 2 s gives about 1 s, within 0.5 s.
        client.call(player_interface, "Seek", {qlonglong(-2000000)});
        QTRY_COMPARE(client.seeks.size(), 2);
        QVERIFY2(qAbs(client.seeks.last() - 1000000) < 500000, qPrintable(QString::number(client.seeks.last())));

        // A stale track id or a position past the end changes nothing.
        const QDBusObjectPath stale("/org/velora/Velora/track/999");
        client.call(player_interface, "SetPosition", {QVariant::fromValue(stale), qlonglong(4000000)});
        client.call(player_interface, "SetPosition", {QVariant::fromValue(track), qlonglong(60000000)});
        // Both calls were ignored: the position is still near 1 s, below 2.5 s.
        QVERIFY(f.window.position_ms() < 2500);
        // Signals come in order: had either call seeked, its Seeked would
        // arrive before this one's.
        client.call(player_interface, "SetPosition", {QVariant::fromValue(track), qlonglong(500000)});
        QTRY_COMPARE(client.seeks.size(), 3);
        // The only new Seeked is this call's, with 500000 µs.
        QCOMPARE(client.seeks.last(), 500000);
    }

    void open_uri_data()
    {
        QTest::addColumn<QString>("uri");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("file") << QUrl::fromLocalFile(songs.other).toString(QUrl::FullyEncoded) << true;
        QTest::newRow("file, space left unencoded") << "file://" + songs.other << true;
        QTest::newRow("http") << "http://example.com/song.mp3" << false;
        QTest::newRow("https") << "https://example.com/other%20song.wav" << false;
        QTest::newRow("smb") << "smb://server/share/song.wav" << false;
        QTest::newRow("a bare path") << songs.other << false;
        QTest::newRow("garbage") << "::not a uri::" << false;
        // localhost is the only host taken; any other names a remote file.
        QTest::newRow("file on localhost")
            << "file://localhost" + QUrl::fromLocalFile(songs.other).path(QUrl::FullyEncoded) << true;
        QTest::newRow("file on another host")
            << "file://server" + QUrl::fromLocalFile(songs.other).path(QUrl::FullyEncoded) << false;
        // The name would end at the NUL: "other song.wav" would play.
        QTest::newRow("%00 inside") << QUrl::fromLocalFile(songs.other).toString(QUrl::FullyEncoded) + "%00.txt"
                                    << false;
        // Resolved against the working folder, where it would find the song.
        QTest::newRow("relative") << "file:" + QDir::current().relativeFilePath(songs.other) << false;
        QTest::newRow("empty path") << "file://" << false;
        // 5 MB of an address that names no file, which the window would try to open.
        QTest::newRow("5 MB long") << "file:///" + QString(5 * 1024 * 1024, 'a') << false;
    }

    void open_uri()
    {
        QFETCH(QString, uri);
        QFETCH(bool, accepted);
        // A song plays first, so refusals can be shown to leave it playing.
        Fixture f;
        f.window.open_and_play(QFile::encodeName(songs.song));
        Client client;
        const QString status_before = f.window.status_label->text();

        const QDBusMessage reply = client.call(player_interface, "OpenUri", {uri});
        if (accepted) {
            QVERIFY2(reply.type() == QDBusMessage::ReplyMessage, qPrintable(reply.errorMessage()));
            QCOMPARE(f.window.song_path, songs.other);
            // Accepted, the status label reads exactly Playing with the new path, escaped.
            QCOMPARE(f.window.status_label->text(),
                     "<font color=\"green\">Playing</font>: " + songs.other.toHtmlEscaped());
            QVERIFY(f.window.playing);
        } else {
            QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
            QCOMPARE(reply.errorName(), "org.freedesktop.DBus.Error.InvalidArgs");
            QCOMPARE(f.window.song_path, songs.song);
            // Refused, the status text is unchanged and the first song still plays.
            QCOMPARE(f.window.status_label->text(), status_before);
            QVERIFY(f.window.playing);
            QCOMPARE(client.property(player_interface, "PlaybackStatus").toString(), "Playing");
        }
    }

    void raise_and_quit()
    {
        Fixture f;
        Client client;
        f.window.showMinimized();
        // Raise restores a minimized window; Quit leaves it hidden.
        QCOMPARE(client.call(root_interface, "Raise").type(), QDBusMessage::ReplyMessage);
        QVERIFY(!f.window.isMinimized());
        QVERIFY(f.window.isVisible());
        QCOMPARE(client.call(root_interface, "Quit").type(), QDBusMessage::ReplyMessage);
        QVERIFY(!f.window.isVisible());
    }

    // A second window takes a name of its own; the first keeps the common one.
    void second_window_on_the_bus()
    {
        Fixture first;
        // Both windows live in this process, so the second's name ends with this process's id.
        Fixture second(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "second window"));
        QVERIFY(first.mpris && second.mpris);
        QCOMPARE(first.mpris->bus_name(), Mpris::service);
        QCOMPARE(second.mpris->bus_name(),
                 Mpris::service + ".instance" + QString::number(QCoreApplication::applicationPid()));
    }
};

// Builds the application object and runs every private slot, each data row as its own case; the
// moc include is needed for the Q_OBJECT classes defined in this file.
QTEST_MAIN(MprisTest)
#include "test_mpris.moc"
