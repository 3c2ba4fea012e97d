// What the window shows of a song: the time label, the title from tags, the
// volume message, the end of the song; and songs dropped on the window.
#include <QDropEvent>
#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QLabel>
#include <QMimeData>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest>

#include "app/mainwindow.h"
#include "app/picturemessage.h"
#include "app/seekbar.h"
#include "app/mainwindowform.h"
#include "support/audiofiles.h"
#include "support/marks.h"

namespace {
// A space, an em dash and a space: the separator between the parts of the window title.
const QString dash = QString::fromUtf8(" \u2014 ");
}

// Audio files are made once in a temporary directory shared by every test. Each test builds its
// own MainWindow and releases its sound system at the end.
class PlaybackTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // song and short_song are WAV files; tagged and titled are OGG files encoded from song, with
    // different metadata.
    QString song, tagged, titled, short_song;

private slots:
    void initTestCase()
    {
        song = dir.filePath("song.wav");
        short_song = dir.filePath("short.wav");
        // The two WAV files differ only in the duration argument, 3.0 against 0.4; the tests read
        // song as 0:03 long.
        QVERIFY(testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 8000, 3.0, 1), 8000, 1));
        QVERIFY(testaudio::write_wav_int16(short_song, testaudio::sine(440, 0.5, 8000, 0.4, 1), 8000, 1));
        tagged = dir.filePath("tagged.ogg");
        titled = dir.filePath("titled.ogg");
        // tagged gets both a title and an artist; titled gets only a title, so the title test
        // covers both cases.
        QVERIFY(testaudio::encode(
            song, tagged, {"-c:a", "libvorbis", "-metadata", "title=Night Drive", "-metadata", "artist=The Rings"}));
        QVERIFY(testaudio::encode(song, titled, {"-c:a", "libvorbis", "-metadata", "title=Only a Title"}));
    }

    void time_text_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(296000) << "0:00 / 4:56";
        // 83999 ms is 83 s once cut, so 1:23; rounding would give 1:24.
        QTest::newRow("seconds cut, not rounded") << qint64(83999) << qint64(296000) << "1:23 / 4:56";
        // 3723000 ms is 1 h 2 min 3 s; the length, 4000 s, reads 1:06:40.
        QTest::newRow("past an hour") << qint64(3723000) << qint64(4000000) << "1:02:03 / 1:06:40";
        // A negative length gives an empty text, not a time.
        QTest::newRow("unknown length") << qint64(0) << qint64(-1) << "";
    }

    void time_text()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, length);
        QFETCH(QString, text);
        // time_text is static, so no window or song is needed.
        QCOMPARE(MainWindow::time_text(position, length), text);
    }

    void title_from_tags_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::newRow("title and artist") << "tagged.ogg"
                                          << "Night Drive" + dash + "The Rings" + dash + "Velora";
        QTest::newRow("title only") << "titled.ogg"
                                    << "Only a Title" + dash + "Velora";
        QTest::newRow("no tags") << "song.wav"
                                 << "song.wav" + dash + "Velora";
    }

    void title_from_tags()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        MainWindow w;
        // Checked before any song, to show what open_and_play changes.
        QCOMPARE(w.windowTitle(), QString("Velora"));
        QCOMPARE(w.time_label->text(), QString("Drop a song here or press Ctrl+O"));
        // encodeName turns the path into local 8-bit bytes for open_and_play.
        w.open_and_play(QFile::encodeName(dir.filePath(file)));
        QCOMPARE(w.windowTitle(), title);
        // All three files last 3 s, because the OGG files were encoded from song.
        QCOMPARE(w.time_label->text(), QString("0:00 / 0:03"));
        // Released by hand, since no wrapper does it here.
        FMOD_System_Release(w.system);
    }

    // The label moves while playing, and the end reads "Finished" with the
    // play mark cleared and the label at total / total; play starts again.
    void end_of_song()
    {
        MainWindow w;
        // Counts playback changes; a play and a finish make two.
        QSignalSpy playback(&w, &MainWindow::playback_changed);
        w.open_and_play(QFile::encodeName(song));
        QCOMPARE(mark(w.play_button), QString("black"));
        // Waits up to 3 s for the label to reach one second.
        QTRY_COMPARE_WITH_TIMEOUT(w.time_label->text(), QString("0:01 / 0:03"), 3000);
        // Up to 6 s for the 3 s song to end.
        QTRY_VERIFY_WITH_TIMEOUT(!w.playing, 6000);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Finished</font>: " + song.toHtmlEscaped());
        QCOMPARE(mark(w.play_button), QString("grey"));
        QCOMPARE(w.time_label->text(), QString("0:03 / 0:03"));
        QCOMPARE(playback.size(), 2); // play, finish

        // Play after the end starts the song again from 0:00.
        w.toggle_play();
        QVERIFY(w.playing);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Playing</font>: " + song.toHtmlEscaped());
        QCOMPARE(w.time_label->text(), QString("0:00 / 0:03"));
        FMOD_System_Release(w.system);
    }

    // The volume shows for two seconds, then the status it covered again.
    void volume_message()
    {
        MainWindow w;
        QSignalSpy changes(&w, &MainWindow::volume_changed);
        w.open_and_play(QFile::encodeName(song));
        const QString playing = w.status_label->text();
        w.set_volume(0.6);
        // 0.6 shows as "Volume 60 %".
        QCOMPARE(w.picture_message->shown_text(), QString("Volume 60 %"));
        QCOMPARE(changes.size(), 1);
        // Setting the same volume again emits nothing more.
        w.set_volume(0.6);
        QCOMPARE(changes.size(), 1);
        // Out-of-range values are clamped: 7.0 gives 1.0 and -1.0 gives 0.0.
        w.set_volume(7.0);
        QCOMPARE(w.volume, 1.0);
        w.set_volume(-1.0);
        QCOMPARE(w.volume, 0.0);
        // The message is gone within 3 s, and the status it covered shows unchanged.
        QTRY_COMPARE_WITH_TIMEOUT(w.picture_message->shown_text(), QString(), 3000);
        QCOMPARE(w.status_label->text(), playing);
        FMOD_System_Release(w.system);
    }

    // The mouse: a click or a drag on the bar under the picture seeks there;
    // the wheel over the picture changes the volume a notch at a time.
    void mouse()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        SeekBar* bar = w.seek_bar;
        QVERIFY(bar->isVisible());
        // The bar sits under the picture, not over it.
        QVERIFY(bar->geometry().top() >= w.ui->graphicsView->geometry().bottom());
        // Nothing to seek in yet: a click asks for nothing.
        QSignalSpy asked(bar, &SeekBar::seek_requested);
        // Before any song the bar has no length, so a click emits no seek_requested.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 2));
        QCOMPARE(asked.size(), 0);

        w.open_and_play(QFile::encodeName(song));
        w.toggle_play(); // paused, so the place stays where it was put
        // Makes the bar learn the song's length, 3000 ms, before it is clicked.
        w.update_time_label();
        QCOMPARE(bar->length(), qint64(3000));
        // Within 150 ms of the fraction of 3000. Half gives 1350 to 1650 ms.
        const auto near = [&](double fraction) { return std::abs(w.position_ms() - 3000 * fraction) < 150; };
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 2));
        QTRY_VERIFY2(near(0.5), qPrintable(QString::number(w.position_ms())));
        // 1.5 s is cut to 0:01.
        QCOMPARE(w.picture_message->shown_text(), QString("0:01 / 0:03"));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 4, 2));
        // LeftButton is held in the event's buttons, so the move reads as a drag from a quarter to
        // three quarters.
        QMouseEvent drag(QEvent::MouseMove, QPointF(bar->width() * 3 / 4, 2), bar->mapToGlobal(QPointF(0, 0)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(bar, &drag);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() * 3 / 4, 2));
        QTRY_VERIFY2(near(0.75), qPrintable(QString::number(w.position_ms())));

        // Notches of 120, and a touchpad's steps of 30 that add up to one.
        struct Turn {
            QList<int> deltas;
            int volume;
        };
        w.set_volume(0.8);
        // From 80, 120 is one notch up, giving 85; -240 is two down, giving 75. Three steps of 30
        // add to 90, short of a notch, so 75 stays. One more 30 completes 120 and gives 80.
        for (const Turn& turn : {Turn{{120}, 85}, Turn{{-240}, 75}, Turn{{30, 30, 30}, 75}, Turn{{30}, 80}}) {
            for (int delta : turn.deltas) {
                const QPointF at(100, 100);
                // A vertical angle delta with no pixel delta, sent to the viewport under the
                // picture.
                QWheelEvent wheel(at, w.ui->graphicsView->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(w.ui->graphicsView->viewport(), &wheel);
            }
            // Rounded to whole percent, so a floating volume compares exactly.
            QCOMPARE(std::lround(w.volume * 100), long(turn.volume));
        }
        QCOMPARE(w.picture_message->shown_text(), QString("Volume 80 %"));
        FMOD_System_Release(w.system);
    }

    // In clean full screen the bar shows and hides with the status bar.
    void seek_bar_in_clean_full_screen()
    {
        MainWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.set_look_option(4, 1);
        w.toggle_fullscreen();
        // The bar starts hidden in this full-screen look.
        QVERIFY(w.seek_bar->isHidden());
        // Showing a status brings the status bar back, and the seek bar with it.
        w.show_status("<font color=\"green\">Playing</font>: a song");
        QVERIFY(w.statusBar()->isVisible());
        QVERIFY(w.seek_bar->isVisible());
        w.leave_fullscreen();
        QVERIFY(w.seek_bar->isVisible());
        FMOD_System_Release(w.system);
    }

    void seek_reports_position()
    {
        MainWindow w;
        QSignalSpy seeks(&w, &MainWindow::seeked);
        w.open_and_play(QFile::encodeName(song));
        w.seek_to(2000);
        QCOMPARE(seeks.size(), 1);
        // The signal's first argument is the position asked for, in milliseconds.
        QCOMPARE(seeks.first().first().toLongLong(), 2000);
        // At least 2000, since the song keeps playing after the seek.
        QVERIFY(w.position_ms() >= 2000);
        // Past the end ends the song, as reaching it does.
        w.seek_to(10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.playing, 3000);
        QCOMPARE(w.status_label->text(), "<font color=\"green\">Finished</font>: " + song.toHtmlEscaped());
        FMOD_System_Release(w.system);
    }

    void drop_data()
    {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("plays");
        const QUrl first = QUrl::fromLocalFile(dir.filePath("song.wav"));
        const QUrl second = QUrl::fromLocalFile(dir.filePath("short.wav"));
        QTest::newRow("one file") << QList<QUrl>{first} << "" << true << "song.wav";
        QTest::newRow("several: the first plays") << QList<QUrl>{first, second} << "" << true << "song.wav";
        // A non-local address is skipped and the next local file plays.
        QTest::newRow("a web address first, then a file")
            << QList<QUrl>{QUrl("https://example.org/a.mp3"), second} << "" << true << "short.wav";
        QTest::newRow("a web address") << QList<QUrl>{QUrl("https://example.org/a.mp3")} << "" << false << "";
        // Plain text is refused even when it looks like a path; only file URLs are taken.
        QTest::newRow("text") << QList<QUrl>{} << "/tmp/song.wav" << false << "";
    }

    void drop()
    {
        QFETCH(QList<QUrl>, urls);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, plays);
        MainWindow w;
        w.show();
        // Kept, so a refused drop can be shown to change nothing.
        const QString before = w.status_label->text();
        QMimeData data;
        if (!urls.isEmpty())
            data.setUrls(urls);
        if (!text.isEmpty())
            data.setText(text);
        const QPoint at = w.rect().center();

        // Enter, move and drop are each sent, and all three must agree on acceptance.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &move);
        QCOMPARE(move.isAccepted(), accepted);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QCOMPARE(drop.isAccepted(), accepted);

        if (plays.isEmpty()) {
            QCOMPARE(w.status_label->text(), before);
            QVERIFY(!w.playing);
        } else {
            const QString path = dir.filePath(plays);
            // Several are built into a queue off the GUI thread first.
            QTRY_COMPARE(w.song_path, path);
            QCOMPARE(w.status_label->text(), "<font color=\"green\">Playing</font>: " + path.toHtmlEscaped());
            QCOMPARE(mark(w.play_button), QString("black"));
        }
        FMOD_System_Release(w.system);
    }
};

QTEST_MAIN(PlaybackTest)
#include "test_playback.moc"
