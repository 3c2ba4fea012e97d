// The queue: what files, folders and playlists expand to, how N, P, the end
// of a song, repeat and shuffle move through it, and the window's part (the
// title's place, a broken song skipped, "Finished" only at the very end).
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QLabel>
#include <QListView>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "app/mainwindow.h"
#include "app/picturemessage.h"
#include "app/mainwindowform.h"
#include "app/songqueue.h"
#include "app/queuebuild.h"
#include "support/asuser.h"
#include "support/audiofiles.h"

using Tree = QMap<QString, QString>;

namespace {

// An MP4 (or M4A) with the streams `kinds` names: "sound", "video" (moving)
// and "cover" (a still picture attached), joined by "+".
bool write_mp4(const QString& path, const QString& kinds)
{
    QStringList inputs, outputs;
    int index = 0;
    for (const QString& kind : kinds.split('+')) {
        const bool sound = kind == "sound";
        inputs << "-f"
               << "lavfi"
               << "-i" << (sound ? "sine=frequency=440:duration=0.2" : "color=size=16x16:duration=0.2");
        outputs << "-map" << QString::number(index++);
        if (sound)
            outputs << "-c:a"
                    << "aac";
        else if (kind == "video")
            outputs << "-c:v"
                    << "mpeg4";
        else
            outputs << "-c:v"
                    << "png"
                    << "-frames:v"
                    << "1"
                    << "-disposition:v"
                    << "attached_pic";
    }
    QProcess p;
    p.start("ffmpeg", QStringList{"-y", "-loglevel", "error"} + inputs + outputs + QStringList{"-f", "mp4", path});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Writes `files` under `root`: a name ending in .wav gets a short sine, a
// text naming streams ("sound+cover") an MP4 of those, "link:TARGET" a
// symbolic link, "locked" a folder nobody may read, any other text itself (a
// playlist's lines joined by "|", or notes). Names are path_to_argument()'s,
// so that they may hold bytes that are not UTF-8.
bool write_tree(const QString& root, const Tree& files)
{
    static const QRegularExpression streams("^(sound|video|cover)(\\+(sound|video|cover))*$");
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QByteArray name = argument_to_path(root + "/" + it.key());
        // Written under a UTF-8 name, then given its own.
        const QString path = root + "/written";
        QDir().mkpath(QFile::decodeName(path_folder(name)));
        if (it.value().startsWith("link:")) {
            if (symlink(it.value().mid(5).toUtf8().constData(), name.constData()) != 0)
                return false;
            continue;
        }
        if (it.value() == "locked") {
            if (mkdir(name.constData(), 0755) != 0 || !write_tree(QFile::decodeName(name), {{"in.wav", ""}})
                || chmod(name.constData(), 0) != 0)
                return false;
            continue;
        }
        if (it.value() == "fifo") {
            if (mkfifo(name.constData(), 0600) != 0)
                return false;
            continue;
        }
        if (it.key().endsWith(".wav")) {
            if (!testaudio::write_wav_int16(path, testaudio::sine(440, 0.5, 8000, 0.1, 1), 8000, 1)
                || rename(QFile::encodeName(path).constData(), name.constData()) != 0)
                return false;
            continue;
        }
        if (streams.match(it.value()).hasMatch()) {
            if (!write_mp4(path, it.value()) || rename(QFile::encodeName(path).constData(), name.constData()) != 0)
                return false;
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(argument_to_path(QString(it.value()).replace("|", "\n").replace("%root", root)));
        file.close();
        if (rename(QFile::encodeName(path).constData(), name.constData()) != 0)
            return false;
    }
    return true;
}

// The songs' paths below `root`, in path_to_argument()'s form.
QStringList relative(const QString& root, const SongPaths& paths)
{
    const QByteArray prefix = QFile::encodeName(root) + '/';
    QStringList out;
    for (const QByteArray& p : paths)
        out << path_to_argument(p.startsWith(prefix) ? p.mid(prefix.size()) : p);
    return out;
}

SongPaths under(const QString& root, const QStringList& inputs)
{
    SongPaths paths;
    for (const QString& input : inputs)
        paths << argument_to_path(input.startsWith('/') ? input : root + "/" + input);
    return paths;
}

// A song of `seconds` at 8 kHz mono.
QString write_song(const QTemporaryDir& dir, const QString& name, double seconds)
{
    const QString path = dir.filePath(name);
    testaudio::write_wav_int16(path, testaudio::sine(440, 0.5, 8000, seconds, 1), 8000, 1);
    return path;
}

}

class QueueTest : public QObject
{
    Q_OBJECT

private slots:
    void build_data()
    {
        QTest::addColumn<Tree>("files");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("songs");
        QTest::addColumn<int>("skipped");

        const Tree album{
            {"album/10 - ten.wav", ""},         {"album/2 - two.wav", ""},
            {"album/1 - one.wav", ""},          {"album/cover.jpg", "\xff\xd8\xff\xe0 not audio"},
            {"album/notes.txt", "liner notes"}, {"album/Bonus/3 - b.wav", ""},
            {"album/Bonus/20 - c.wav", ""},     {"album/.hidden.wav", ""},
            {"album/a.m3u", "1 - one.wav"},
        };
        QTest::newRow("files in the order given") << Tree{{"b.wav", ""}, {"a.wav", ""}} << QStringList{"b.wav", "a.wav"}
                                                  << QStringList{"b.wav", "a.wav"} << 0;
        QTest::newRow("folder tree, numbers by value, playlists and non-audio skipped")
            << album << QStringList{"album"}
            << QStringList{"album/1 - one.wav", "album/2 - two.wav", "album/10 - ten.wav", "album/Bonus/3 - b.wav",
                           "album/Bonus/20 - c.wav"}
            << 3;
        QTest::newRow("m3u: relative, absolute, #EXT lines, CRLF")
            << Tree{{"music/x.wav", ""},
                    {"music/sub/y.wav", ""},
                    {"z.wav", ""},
                    {"lists/mix.m3u8", "#EXTM3U\r|#EXTINF:12,Artist - Y\r|../music/sub/y.wav\r|"
                                       "\r|%root/z.wav\r|../music/x.wav"}}
            << QStringList{"lists/mix.m3u8"} << QStringList{"music/sub/y.wav", "z.wav", "music/x.wav"} << 0;
        QTest::newRow("pls: by number, a stream address skipped")
            << Tree{{"p/one.wav", ""},
                    {"p/two.wav", ""},
                    {"p/list.pls", "[playlist]|File2=two.wav|Title2=Two|File1=one.wav|"
                                   "File3=http://radio.example/stream|NumberOfEntries=3|Version=2"}}
            << QStringList{"p/list.pls"} << QStringList{"p/one.wav", "p/two.wav"} << 1;
        QTest::newRow("a mix of all, non-audio among the files")
            << Tree{{"d/2.wav", ""}, {"d/1.wav", ""}, {"x.txt", "text"}, {"y.wav", ""}, {"l.m3u", "y.wav|x.txt|d"}}
            << QStringList{"y.wav", "x.txt", "d", "l.m3u"}
            << QStringList{"y.wav", "d/1.wav", "d/2.wav", "y.wav", "d/1.wav", "d/2.wav"} << 2;
        QTest::newRow("nothing playable")
            << Tree{{"n.txt", "text"}, {"e/readme", "text"}} << QStringList{"n.txt", "e"} << QStringList{} << 2;
        // The engine plays an MP4's sound whatever its name; in a folder, only
        // an MP4 without moving pictures is a song.
        QTest::newRow("MP4 in a folder: songs by their streams")
            << Tree{{"m/1 sound.mp4", "sound"},  {"m/2 cover.mp4", "sound+cover"},    {"m/3 clip.mp4", "video+sound"},
                    {"m/4 silent.mp4", "video"}, {"m/5 text.mp4", "not a container"}, {"m/6.m4a", "sound+cover"},
                    {"m/7 CAPS.MP4", "sound"}}
            << QStringList{"m"} << QStringList{"m/1 sound.mp4", "m/2 cover.mp4", "m/6.m4a", "m/7 CAPS.MP4"} << 3;
        QTest::newRow("a FIFO named .mp4 is no song, and is never opened")
            << Tree{{"p.mp4", "fifo"}, {"a.wav", ""}} << QStringList{"p.mp4", "a.wav"} << QStringList{"a.wav"} << 1;
        QTest::newRow("a missing song stays, to fail when it plays")
            << Tree{{"a.wav", ""}} << QStringList{"gone.mp3", "a.wav", "gone.txt"} << QStringList{"gone.mp3", "a.wav"}
            << 1;
    }

    void build()
    {
        QFETCH(Tree, files);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, songs);
        QFETCH(int, skipped);
        QTemporaryDir dir;
        QVERIFY(write_tree(dir.path(), files));
        const QueueBuild built = build_queue(under(dir.path(), inputs));
        QCOMPARE(relative(dir.path(), built.songs), songs);
        QCOMPARE(built.skipped, skipped);
    }

    // Inputs that used to build for ever or copy songs, against the songs
    // queued and what the status says of those left out. Each build must end
    // within its bound; a 2^n fan or a self-naming playlist built without
    // bounds would not end in the test's lifetime.
    void bounds_data()
    {
        QTest::addColumn<Tree>("files");
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QStringList>("songs");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<int>("limit");

        // fan/0 to fan/40, each level with two links to the next and a song;
        // "a" sorts first, so the deepest song comes first.
        Tree fan;
        QStringList fan_songs;
        QString via = "fan/0";
        for (int level = 0; level <= 40; ++level) {
            fan[QString("fan/%1/s.wav").arg(level)] = "";
            fan[QString("fan/%1/a").arg(level)] = QString("link:../%1").arg(level + 1);
            fan[QString("fan/%1/b").arg(level)] = QString("link:../%1").arg(level + 1);
            fan_songs.prepend(via + "/s.wav");
            via += "/a";
        }
        fan.remove("fan/40/a");
        fan.remove("fan/40/b");
        const QString latin1 = path_to_argument("caf\xe9.wav");

        QTest::newRow("a link back up") << Tree{{"loop/s.wav", ""}, {"loop/sub/t.wav", ""}, {"loop/sub/up", "link:.."}}
                                        << QStringList{"loop"} << QStringList{"loop/s.wav", "loop/sub/t.wav"} << ""
                                        << 0;
        QTest::newRow("two links a level, 40 levels") << fan << QStringList{"fan/0"} << fan_songs << "" << 0;
        QTest::newRow("a playlist naming itself")
            << Tree{{"a.wav", ""}, {"self.m3u", "a.wav|self.m3u|self.m3u|self.m3u|self.m3u"}} << QStringList{"self.m3u"}
            << QStringList{"a.wav"} << "" << 0;
        QTest::newRow("two playlists naming each other")
            << Tree{{"a.wav", ""},
                    {"b.wav", ""},
                    {"x.m3u", "a.wav|y.pls"},
                    {"y.pls", "[playlist]|File1=b.wav|File2=x.m3u"}}
            << QStringList{"x.m3u"} << QStringList{"a.wav", "b.wav"} << "" << 0;
        QTest::newRow("the same folder named twice is listed twice")
            << Tree{{"d/a.wav", ""}, {"l.m3u", "d|d"}} << QStringList{"d", "l.m3u", "d"}
            << QStringList{"d/a.wav", "d/a.wav", "d/a.wav"} << "" << 0;
        QTest::newRow("/proc, /sys and /dev, named or linked")
            << Tree{{"p/s.wav", ""}, {"p/proc", "link:/proc"}, {"p/sys", "link:/sys"}, {"p/dev", "link:/dev/"}}
            << QStringList{"/proc", "p", "/sys/", "/dev"} << QStringList{"p/s.wav"} << "" << 0;
        QTest::newRow("a Latin-1 name: in a folder, a playlist and a file: address")
            << Tree{{"l/" + latin1, ""}, {"l.m3u", "l/" + latin1 + "|file://%root/l/caf%E9.wav"}}
            << QStringList{"l", "l.m3u"} << QStringList{"l/" + latin1, "l/" + latin1, "l/" + latin1} << "" << 0;
        QTest::newRow("addresses of another host are refused")
            << Tree{{"a.wav", ""}, {"h.m3u", "file://otherhost%root/a.wav|file://localhost%root/a.wav"}}
            << QStringList{"h.m3u"} << QStringList{"a.wav"} << "Skipped 1 file that is not audio" << 0;
        QTest::newRow("FIFOs in a folder are no songs")
            << Tree{{"f/a.wav", ""}, {"f/b.wav", "fifo"}, {"f/c.m3u", "fifo"}} << QStringList{"f", "f/c.m3u"}
            << QStringList{"f/a.wav"} << "Skipped 3 files that are not audio" << 0;
        QTest::newRow("the limit") << Tree{{"m/1.wav", ""}, {"m/2.wav", ""}, {"m/3.wav", ""}, {"m/4.wav", ""}}
                                   << QStringList{"m", "m"} << QStringList{"m/1.wav", "m/2.wav", "m/3.wav"}
                                   << "Queued the first 3 songs: a queue holds no more" << 3;
        QTest::newRow("an unreadable folder")
            << Tree{{"u/a.wav", ""}, {"u/locked", "locked"}, {"v", "locked"}} << QStringList{"u", "v"}
            << QStringList{"u/a.wav"} << "2 songs skipped: folder not readable" << 0;
    }

    void bounds()
    {
        QFETCH(Tree, files);
        QFETCH(QStringList, inputs);
        QFETCH(QStringList, songs);
        QFETCH(QString, notes);
        QFETCH(int, limit);
        if (files.values().contains("locked"))
            RUN_ROW_AS_NOBODY_IF_PRIVILEGED();
        QTemporaryDir dir;
        QVERIFY(write_tree(dir.path(), files));
        QueueBuildControl control;
        QueueBuild built;
        std::atomic<bool> done{false};
        std::thread build([&] {
            built = build_queue(under(dir.path(), inputs), &control, limit > 0 ? limit : most_queued_songs);
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 20000);
        control.cancelled = true;
        build.join();
        QVERIFY2(ended, "the build did not end within 20 s");
        QCOMPARE(relative(dir.path(), built.songs), songs);
        QCOMPARE(queue_build_notes(built).join("; "), notes);
        QCOMPARE(control.found.load(), int(built.songs.size()));
        // The folders nobody may read are given back, for the temporary folder's removal.
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it.value() == "locked")
                chmod(argument_to_path(dir.filePath(it.key())).constData(), 0755);
    }

    // A new build cancels the one under way: a build cancelled before it
    // starts queues nothing.
    void cancelled_build_stops()
    {
        QTemporaryDir dir;
        QVERIFY(write_tree(dir.path(), {{"a/1.wav", ""}, {"a/2.wav", ""}}));
        QueueBuildControl control;
        control.cancelled = true;
        const QueueBuild built = build_queue(under(dir.path(), {"a", "a/1.wav"}), &control);
        QVERIFY(built.songs.isEmpty());
    }

    // Moves on a queue of four: each row a sequence of steps from the first
    // song, with the song (1-based) current after each; "-" where a step
    // found nowhere to go.
    void moves_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("songs");
        QTest::newRow("next to the end, repeat off") << "off"
                                                     << "N N N N"
                                                     << "2 3 4 -";
        QTest::newRow("previous at the start, repeat off") << "off"
                                                           << "P N P"
                                                           << "- 2 1";
        QTest::newRow("next wraps on repeat all") << "all"
                                                  << "N N N N"
                                                  << "2 3 4 1";
        QTest::newRow("previous wraps on repeat all") << "all"
                                                      << "P P"
                                                      << "4 3";
        QTest::newRow("N leaves repeat one's song") << "one"
                                                    << "N N N N"
                                                    << "2 3 4 -";
        QTest::newRow("end of song, repeat off") << "off"
                                                 << "E E E E"
                                                 << "2 3 4 -";
        QTest::newRow("end of song, repeat all") << "all"
                                                 << "E E E E E"
                                                 << "2 3 4 1 2";
        QTest::newRow("end of song, repeat one") << "one"
                                                 << "E E N E"
                                                 << "1 1 2 2";
    }

    void moves()
    {
        QFETCH(QString, repeat);
        QFETCH(QString, steps);
        QFETCH(QString, songs);
        SongQueue queue;
        SongQueue::Repeat mode;
        QVERIFY(repeat_from_name(repeat, mode));
        queue.set_repeat(mode);
        queue.set_songs({"1", "2", "3", "4"});
        QStringList seen;
        for (const QString& step : steps.split(' ')) {
            const int to = step == "N" ? queue.next() : step == "P" ? queue.previous() : queue.following();
            // CanGoNext and CanGoPrevious answer exactly whether a move goes somewhere.
            QCOMPARE(step == "N" ? queue.can_go_next() : step == "P" ? queue.can_go_previous() : to >= 0, to >= 0);
            if (to >= 0)
                queue.go_to(to);
            seen << (to >= 0 ? QString(queue.current_path()) : "-");
        }
        QCOMPARE(seen.join(' '), songs);
    }

    // Edits of a queue of four (a b c d, a current, repeat off): each row a
    // sequence of steps, with the current song and the "(i/n)" after each,
    // then "|" and the songs that play after it to the end. Steps: Jn plays
    // row n, N the next, Dn removes row n, Mf>t moves row f to t, Axy adds
    // songs x and y at the end, H turns shuffle on. With shuffle, the songs
    // still to come are listed sorted: their order is random.
    void edits_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("seen");
        QTest::newRow("jump") << "J3"
                              << "c(3/4) | d";
        QTest::newRow("jump back") << "J4 J2"
                                   << "d(4/4) b(2/4) | c d";
        QTest::newRow("remove the playing song") << "N D2"
                                                 << "b(2/4) c(2/3) | d";
        QTest::newRow("remove the playing last song") << "J4 D4"
                                                      << "d(4/4) c(3/3) |";
        QTest::newRow("remove the last") << "D4"
                                         << "a(1/3) | b c";
        QTest::newRow("remove one played") << "J3 D1"
                                           << "c(3/4) c(2/3) | d";
        QTest::newRow("remove down to none") << "D1 D1 D1 D1"
                                             << "b(1/3) c(1/2) d(1/1) -(0/0) |";
        QTest::newRow("reorder the playing song") << "M1>3"
                                                  << "a(3/4) | d";
        QTest::newRow("reorder one to come") << "M4>2"
                                             << "a(1/4) | d b c";
        QTest::newRow("reorder one played") << "J3 M1>4"
                                            << "c(3/4) c(2/4) | d a";
        QTest::newRow("add at the end") << "Aef"
                                        << "a(1/6) | b c d e f";
        QTest::newRow("add at the end while the last plays") << "J4 Ae"
                                                             << "d(4/4) d(4/5) | e";
        QTest::newRow("add while shuffled") << "H Aef"
                                            << "a(1/4) a(1/6) | ? ? ? e f";
        QTest::newRow("add while shuffled, some played") << "H N N Aef"
                                                         << "a(1/4) ?(2/4) ?(3/4) ?(3/6) | ? e f";
        QTest::newRow("remove while shuffled") << "H D1"
                                               << "a(1/4) ?(1/3) | ? ?";
    }

    void edits()
    {
        QFETCH(QString, steps);
        QFETCH(QString, seen);
        SongQueue queue;
        queue.seed(7);
        queue.set_songs({"a", "b", "c", "d"});
        QStringList out;
        // With shuffle, which song comes is random: the songs seen so far in
        // the round, checked apart.
        SongPaths round{queue.current_path()};
        for (const QString& step : steps.split(' ')) {
            const QChar op = step[0];
            if (op == 'J') {
                queue.go_to(step.mid(1).toInt() - 1);
            } else if (op == 'N') {
                queue.go_to(queue.next());
                round << queue.current_path();
            } else if (op == 'D') {
                queue.remove(step.mid(1).toInt() - 1);
            } else if (op == 'M') {
                queue.move(step.mid(1, 1).toInt() - 1, step.mid(3).toInt() - 1);
            } else if (op == 'A') {
                SongPaths added;
                for (const QChar c : step.mid(1))
                    added << QByteArray(1, c.toLatin1());
                queue.append(added);
            } else if (op == 'H') {
                queue.set_shuffle(true);
            }
            const QString current = queue.empty() ? "-" : QString(queue.current_path());
            const bool random = queue.shuffle() && op != 'H' && !(op == 'A' && !steps.contains('N'));
            out << QString("%1(%2/%3)").arg(random ? "?" : current).arg(queue.place()).arg(queue.size());
        }
        QStringList rest;
        while (queue.following() >= 0 && queue.advance()) {
            rest << QString(queue.current_path());
            round << queue.current_path();
        }
        if (queue.shuffle()) {
            // Every song of the queue once a round, the added ones too.
            SongPaths all = queue.songs();
            std::sort(all.begin(), all.end());
            std::sort(round.begin(), round.end());
            if (!steps.contains('D'))
                QCOMPARE(round, all);
            for (QString& song : rest)
                song = song == "e" || song == "f" ? song : "?";
            std::sort(rest.begin(), rest.end(),
                      [](const QString& x, const QString& y) { return (x == "?") != (y == "?") ? x == "?" : x < y; });
        }
        QCOMPARE((out.join(' ') + " | " + rest.join(' ')).trimmed(), seen);
    }

    // The model's rows follow every edit: rows in the songs' order, the
    // playing one marked, its tags once read, each song's id kept.
    void model_rows()
    {
        SongQueue queue;
        queue.set_songs({"/music/a.ogg", "/music/b.ogg", "/music/c.ogg"});
        const quint64 b = queue.id(1);
        QSignalSpy changed(&queue, &SongQueue::dataChanged);
        queue.go_to(1);
        // The rows that were and now are current repaint their mark.
        QCOMPARE(changed.size(), 2);
        const auto row = [&](int r, int role) { return queue.index(r).data(role); };
        QCOMPARE(row(1, SongQueue::playing_role).toBool(), true);
        QCOMPARE(row(0, SongQueue::playing_role).toBool(), false);
        QCOMPARE(row(0, Qt::DisplayRole).toString(), "a.ogg");
        QCOMPARE(row(0, SongQueue::length_role).toLongLong(), -1);

        queue.set_tags(queue.id(0), {SongTags{"Alpha", "Ann", 61000}, SongTags{"Beta", "", 5000}});
        QCOMPARE(row(0, Qt::DisplayRole).toString(), QString::fromUtf8("Alpha \u2014 Ann"));
        QCOMPARE(row(1, Qt::DisplayRole).toString(), "Beta");
        QCOMPARE(row(0, SongQueue::length_role).toLongLong(), 61000);

        queue.move(0, 2);
        QCOMPARE(queue.row_of(b), 0);
        QCOMPARE(row(2, SongQueue::title_role).toString(), "Alpha");
        QCOMPARE(queue.current(), 0);
        queue.remove(0);
        QCOMPARE(queue.row_of(b), -1);
        // Tags for a song gone since are passed over.
        queue.set_tags(b, {SongTags{"Gone", "", 1}});
        QCOMPARE(queue.songs(), (SongPaths{"/music/c.ogg", "/music/a.ogg"}));
        QCOMPARE(row(0, SongQueue::playing_role).toBool(), true);
        // Ids are never given twice.
        queue.set_songs({"/music/a.ogg"});
        QVERIFY(queue.id(0) > b);
    }

    // Shuffle plays every song once a round, on repeat all round after
    // round, and never the same song twice in a row at a round's turn.
    void shuffle_plays_each_song_once_a_round()
    {
        for (quint32 seed = 1; seed <= 20; ++seed) {
            SongQueue queue;
            queue.seed(seed);
            queue.set_repeat(SongQueue::Repeat::all);
            queue.set_songs({"a", "b", "c", "d", "e", "f", "g"});
            queue.go_to(3);
            queue.set_shuffle(true);
            QCOMPARE(queue.current(), 3);
            QCOMPARE(queue.place(), 1);
            SongPaths played{queue.current_path()};
            for (int i = 1; i < 3 * queue.size(); ++i) {
                QVERIFY(queue.advance());
                QVERIFY2(queue.current_path() != played.last(), played.join("").constData());
                played << queue.current_path();
            }
            for (int round = 0; round < 3; ++round) {
                SongPaths one = played.mid(round * queue.size(), queue.size());
                std::sort(one.begin(), one.end());
                QCOMPARE(one.join(""), QByteArray("abcdefg"));
            }
            // Off again: on from the song that plays, in the songs' own order.
            const int at = queue.current();
            queue.set_shuffle(false);
            QCOMPARE(queue.current(), at);
            QCOMPARE(queue.place(), at + 1);
        }
    }

    // The window on the real engine (SDL's dummy driver): the title's place,
    // P's restart, the end of the last song per repeat mode, a broken song.
    void window_moves()
    {
        QTemporaryDir dir;
        const QStringList songs{write_song(dir, "1.wav", 6.0), write_song(dir, "2.wav", 6.0),
                                write_song(dir, "3.wav", 6.0)};
        MainWindow w;
        QSignalSpy built(&w, &MainWindow::queue_changed);
        w.open_queue(paths_of_text(songs));
        QVERIFY(built.wait(5000));
        QTRY_VERIFY(w.playing);
        const QString dash = QString::fromUtf8(" \u2014 ");
        QCOMPARE(w.windowTitle(), "1.wav (1/3)" + dash + "Velora");

        w.next_song();
        QTRY_COMPARE(w.song_path, songs[1]);
        QCOMPARE(w.windowTitle(), "2.wav (2/3)" + dash + "Velora");
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Playing</font>: " + songs[1]);

        // Within 3 s P goes back; later it starts the song over.
        w.previous_song();
        QTRY_COMPARE(w.song_path, songs[0]);
        w.seek_to(4000);
        QTRY_VERIFY(w.position_ms() >= 3500);
        w.previous_song();
        QCOMPARE(w.song_path, songs[0]);
        QTRY_VERIFY(w.position_ms() < 1000);

        // The last song ends: what follows is up to the repeat mode.
        struct Row {
            SongQueue::Repeat repeat;
            QString song; // what plays after the end, "" for none
        };
        for (const Row& row : {Row{SongQueue::Repeat::off, ""}, Row{SongQueue::Repeat::all, songs[0]},
                               Row{SongQueue::Repeat::one, songs[2]}}) {
            w.play_queue_entry(2);
            w.set_repeat(row.repeat);
            w.song_finished();
            if (row.song.isEmpty()) {
                QVERIFY(!w.playing);
                QCOMPARE(w.status_label->text(), "<font color=\"green\">Finished</font>: " + songs[2]);
            } else {
                QVERIFY(w.playing);
                QCOMPARE(w.song_path, row.song);
            }
        }
        QCOMPARE(w.picture_message->shown_text(), QString("Repeat: one"));
        FMOD_System_Release(w.system);
    }

    // The list over the picture on the real engine: its keys come before
    // the window's (Up and Down choose a song rather than the volume, the
    // first Esc hides it), Enter plays, Delete removes the playing song and
    // the next one plays, Ctrl+Up moves a song, and the title's place
    // follows each edit.
    void list_keys()
    {
        QTemporaryDir dir;
        const QStringList songs{write_song(dir, "1.wav", 6.0), write_song(dir, "2.wav", 6.0),
                                write_song(dir, "3.wav", 6.0)};
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy built(&w, &MainWindow::queue_changed);
        w.open_queue(paths_of_text(songs));
        QVERIFY(built.wait(5000));
        QTRY_VERIFY(w.playing);
        const QString dash = QString::fromUtf8(" \u2014 ");
        const double volume = w.volume;

        QTest::keyClick(&w, Qt::Key_Q);
        QListView* list = w.findChild<QListView*>("queue_list");
        QVERIFY(list && list->isVisible());
        QTRY_VERIFY(list->hasFocus());
        // At the picture's right, clear of its centre where the rings are.
        const QRect view = w.ui->graphicsView->viewport()->rect();
        QVERIFY(list->geometry().left() > view.center().x());
        QCOMPARE(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), 1);
        QCOMPARE(w.volume, volume);
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(w.song_path, QFile::encodeName(songs[1]));
        QCOMPARE(w.windowTitle(), "2.wav (2/3)" + dash + "Velora");
        QVERIFY(list->model()->index(1, 0).data(SongQueue::playing_role).toBool());

        // The playing song goes; the one after it plays in its place.
        QTest::keyClick(list, Qt::Key_Delete);
        QTRY_COMPARE(w.song_path, QFile::encodeName(songs[2]));
        QVERIFY(w.playing);
        QCOMPARE(w.windowTitle(), "3.wav (2/2)" + dash + "Velora");
        QCOMPARE(w.picture_message->shown_text(), "Removed: 2.wav");

        // Ctrl+Up moves the chosen song up: play order follows.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(w.queue.songs(), paths_of_text({songs[2], songs[0]}));
        QCOMPARE(w.windowTitle(), "3.wav (1/2)" + dash + "Velora");
        QCOMPARE(list->currentIndex().row(), 0);

        // In full screen, the first Esc hides the list, the second leaves.
        w.toggle_fullscreen();
        QTRY_VERIFY(list->isVisible());
        QTest::keyClick(list, Qt::Key_Escape);
        QVERIFY(!list->isVisible());
        QVERIFY(w.fullscreen);
        QTest::keyClick(&w, Qt::Key_Escape);
        QVERIFY(!w.fullscreen);
        FMOD_System_Release(w.system);
    }

    // N pressed three times in one frame: the place moves with each press,
    // the song of the last place starts, and only it.
    void a_burst_of_moves_starts_the_last_only()
    {
        QTemporaryDir dir;
        QStringList songs;
        for (const char* name : {"1.wav", "2.wav", "3.wav", "4.wav"})
            songs << write_song(dir, name, 4.0);
        MainWindow w;
        w.open_queue(paths_of_text(songs));
        QTRY_VERIFY(w.playing);
        QSignalSpy started(&w, &MainWindow::song_changed);
        QSignalSpy moved(&w, &MainWindow::queue_changed);
        for (int i = 0; i < 3; ++i)
            w.next_song();
        QCOMPARE(w.queue.current(), 3);
        QCOMPARE(moved.count(), 3);
        QCOMPARE(started.count(), 0);
        QTRY_COMPARE(w.song_path, QFile::encodeName(songs[3]));
        QCOMPARE(started.count(), 1);
        // Back the same way.
        w.previous_song();
        w.previous_song();
        QCOMPARE(w.queue.current(), 1);
        QTRY_COMPARE(w.song_path, QFile::encodeName(songs[1]));
        QCOMPARE(started.count(), 2);
        FMOD_System_Release(w.system);
    }

    // The engine joins the songs: the window takes the second in the frame
    // that hears the join, without stopping or opening anything.
    void window_follows_the_join()
    {
        QTemporaryDir dir;
        const QStringList songs{write_song(dir, "1.wav", 1.0), write_song(dir, "2.wav", 1.0)};
        MainWindow w;
        QSignalSpy built(&w, &MainWindow::queue_changed);
        w.open_queue(paths_of_text(songs));
        QVERIFY(built.wait(5000));
        QTRY_VERIFY(w.playing && w.next_sound);
        QSignalSpy transport(&w, &MainWindow::playback_changed);
        QSignalSpy changed(&w, &MainWindow::song_changed);
        const QString dash = QString::fromUtf8(" \u2014 ");
        QTRY_COMPARE_WITH_TIMEOUT(w.windowTitle(), "2.wav (2/2)" + dash + "Velora", 3000);
        QVERIFY(w.position_ms() < 200);
        QCOMPARE(w.song_path, songs[1]);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Playing</font>: " + songs[1]);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(transport.count(), 0);
        // Then the end: "Finished" after the last song.
        QTRY_VERIFY_WITH_TIMEOUT(w.finished, 3000);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Finished</font>: " + songs[1]);
        FMOD_System_Release(w.system);
    }

    // Ctrl+O with several songs chosen: they make the queue, the first is
    // the song, and the play button plays it, as with one song.
    void open_dialog_takes_several()
    {
        QTemporaryDir dir;
        const QStringList songs{write_song(dir, "b.wav", 2.0), write_song(dir, "a.wav", 2.0)};
        MainWindow w;
        w.ask_song_paths = [&songs](QWidget*) { return songs; };
        w.open_song();
        QTRY_COMPARE(w.queue.songs(), paths_of_text(songs));
        QCOMPARE(w.song_path, songs[0]);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Opened file</font>: " + songs[0]);
        QVERIFY(!w.playing);
        w.toggle_play();
        QVERIFY(w.playing);
        QCOMPARE(w.windowTitle(), "b.wav (1/2)" + QString::fromUtf8(" \u2014 ") + "Velora");
        FMOD_System_Release(w.system);
    }

    // A song that fails shows its red status two seconds, then the next plays.
    void broken_song_is_skipped()
    {
        QTemporaryDir dir;
        const QString good = write_song(dir, "good.wav", 4.0);
        const QString broken = dir.filePath("broken.wav");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("RIFF, but not a song");
        file.close();
        MainWindow w;
        QSignalSpy built(&w, &MainWindow::queue_changed);
        w.open_queue(paths_of_text({broken, good}));
        QVERIFY(built.wait(5000));
        QVERIFY(!w.playing);
        QVERIFY2(w.status_label->text().startsWith("<font color=\"red\">"), qPrintable(w.status_label->text()));
        QElapsedTimer shown;
        shown.start();
        QTRY_VERIFY_WITH_TIMEOUT(w.playing, 4000);
        QVERIFY(shown.elapsed() >= 1900);
        QCOMPARE(w.song_path, good);
        FMOD_System_Release(w.system);
    }

    // Faults of the queue's end, each a row: what the window shows after it.
    void queue_end_faults()
    {
        QTemporaryDir dir;
        const QString a = write_song(dir, "a.wav", 6.0), b = write_song(dir, "b.wav", 6.0),
                      c = write_song(dir, "c.wav", 6.0), missing = dir.filePath("missing.wav"),
                      notes = dir.filePath("notes.txt");
        QVERIFY(write_tree(dir.path(), {{"notes.txt", "liner notes"}}));
        const QString finished = "<font color=\"green\">Finished</font>: ";
        struct Row {
            const char* name;
            QStringList songs;
            bool shuffle;
            std::function<void(MainWindow&)> act;
            std::function<void(MainWindow&)> check;
        };
        const Row rows[] = {
            {"a missing last entry names itself, then ends as Finished",
             {a, missing},
             false,
             [](MainWindow& w) { w.play_queue_entry(1); },
             [&](MainWindow& w) {
                 QVERIFY(w.status_label->text().startsWith("<font color=\"red\">"));
                 QVERIFY2(w.reason_label->text().endsWith(": missing.wav"), qPrintable(w.reason_label->text()));
                 QTRY_COMPARE_WITH_TIMEOUT(w.status_label->text(), finished + missing, 4000);
                 QVERIFY(w.finished && !w.playing);
                 QCOMPARE(w.reason_label->text(), QString());
             }},
            {"the red reason names a file that is not audio",
             {a, b},
             false,
             [&](MainWindow& w) { w.open_and_play(QFile::encodeName(notes)); },
             [](MainWindow& w) {
                 QCOMPARE(w.reason_label->text(),
                          QString("not an audio file, or a format Velora cannot play: notes.txt"));
             }},
            {"Space after Finished plays the queue from its first song",
             {a, b, c},
             false,
             [](MainWindow& w) {
                 w.play_queue_entry(2);
                 w.song_finished();
                 w.toggle_play();
             },
             [&](MainWindow& w) {
                 QVERIFY(w.playing);
                 QCOMPARE(w.song_path, QFile::encodeName(a));
                 QCOMPARE(w.queue.place(), 1);
             }},
            {"with shuffle on, a new round",
             {a, b, c},
             true,
             [](MainWindow& w) {
                 w.next_song();
                 w.next_song();
                 w.song_finished();
                 w.toggle_play();
             },
             [&](MainWindow& w) {
                 QVERIFY(w.playing);
                 QCOMPARE(w.queue.place(), 1);
                 // Every song once in the new round, none twice; a move
                 // starts its song at the next frame, the place moves at once.
                 QStringList round{QFile::decodeName(w.queue.current_path())};
                 while (w.queue.can_go_next()) {
                     w.next_song();
                     round << QFile::decodeName(w.queue.current_path());
                 }
                 round.sort();
                 QCOMPARE(round, (QStringList{a, b, c}));
             }},
        };
        for (const Row& row : rows) {
            MainWindow w;
            w.queue.set_shuffle(row.shuffle);
            QSignalSpy built(&w, &MainWindow::queue_changed);
            w.open_queue(paths_of_text(row.songs), false);
            QVERIFY2(built.wait(5000), row.name);
            w.play_queue_entry(w.queue.current());
            row.act(w);
            row.check(w);
            if (QTest::currentTestFailed())
                qWarning() << "in row:" << row.name;
            FMOD_System_Release(w.system);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Adding to a queue near its bound adds what fits, then nothing.
    void adds_stop_at_the_queue_bound()
    {
        QTemporaryDir dir;
        QVERIFY(write_tree(dir.path(), {{"a/1.wav", ""}, {"a/2.wav", ""}, {"a/3.wav", ""}}));
        MainWindow w;
        SongPaths full;
        for (int i = 0; i < most_queued_songs - 1; ++i)
            full << "/nowhere/" + QByteArray::number(i) + ".wav";
        w.queue.set_songs(full);
        QSignalSpy changed(&w, &MainWindow::queue_changed);
        w.add_to_queue({QFile::encodeName(dir.filePath("a"))});
        QVERIFY(changed.wait(5000));
        QCOMPARE(w.queue.size(), most_queued_songs);
        QCOMPARE(w.queue.path(most_queued_songs - 1), QFile::encodeName(dir.filePath("a/1.wav")));
        QVERIFY2(w.picture_message->shown_text().contains("a queue holds no more"),
                 qPrintable(w.picture_message->shown_text()));

        w.add_to_queue({QFile::encodeName(dir.filePath("a"))});
        QCOMPARE(w.queue.size(), most_queued_songs);
        QCOMPARE(w.status_label->text(),
                 QString("<font color=\"red\">Nothing added: a queue holds no more than 100,000 songs</font>"));
        FMOD_System_Release(w.system);
    }

    void nothing_playable_is_an_error()
    {
        QTemporaryDir dir;
        QVERIFY(write_tree(dir.path(), {{"a/notes.txt", "text"}, {"a/b/readme", "text"}}));
        MainWindow w;
        w.open_queue({QFile::encodeName(dir.filePath("a"))});
        QTRY_VERIFY(w.status_label->text().contains("Nothing to play"));
        QCOMPARE(w.status_label->text(), QString("<font color=\"red\">Nothing to play: no audio files found</font>"
                                                 " (skipped 2 files that are not audio)"));
        QVERIFY(!w.playing);
        FMOD_System_Release(w.system);
    }
};

QTEST_MAIN(QueueTest)
#include "test_queue.moc"
