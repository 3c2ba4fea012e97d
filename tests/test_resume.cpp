// The kept queue's file: what is written comes back, and a file that does
// not hold a song at its place brings nothing back.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/resume.h"

class ResumeTest : public QObject
{
    Q_OBJECT

private slots:
    void round_trip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("queue.m3u8");
        ResumePoint written;
        // Names are bytes: Latin-1 from an old disk comes back as it was.
        written.songs = {"/music/a song.ogg", "/music/\xc3\x85, # and ;.flac", "/music/caf\xe9.mp3"};
        written.index = 1;
        written.position_ms = 42000;
        const Result<> kept = write_resume_point(path, written);
        QVERIFY2(kept, qPrintable(kept.error()));
        ResumePoint read;
        QVERIFY(read_resume_point(path, read));
        QCOMPARE(read.songs, written.songs);
        QCOMPARE(read.index, 1);
        QCOMPARE(read.position_ms, qint64(42000));
    }

    void unusable_files_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("no place") << QByteArray("#EXTM3U\n/a.ogg\n");
        QTest::newRow("place past the songs") << QByteArray("#EXTM3U\n#VELORA-PLACE:2 0\n/a.ogg\n/b.ogg\n");
        QTest::newRow("negative place") << QByteArray("#VELORA-PLACE:-1 0\n/a.ogg\n");
        QTest::newRow("no songs") << QByteArray("#EXTM3U\n#VELORA-PLACE:0 5\n");
        QTest::newRow("empty") << QByteArray();
    }

    void unusable_files()
    {
        QFETCH(QByteArray, text);
        QTemporaryDir dir;
        QFile file(dir.filePath("queue.m3u8"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        ResumePoint point;
        QVERIFY(!read_resume_point(file.fileName(), point));
        QVERIFY(point.songs.isEmpty());
        QVERIFY(!read_resume_point(dir.filePath("missing.m3u8"), point));
    }

    // Written by another program with Windows line ends and a bad position.
    void lenient_where_harmless()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("queue.m3u8"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\r\n#VELORA-PLACE:0 -7\r\n/a.ogg\r\n");
        file.close();
        ResumePoint point;
        QVERIFY(read_resume_point(file.fileName(), point));
        QCOMPARE(point.songs, SongPaths{"/a.ogg"});
        QCOMPARE(point.position_ms, qint64(0));
    }
};

QTEST_MAIN(ResumeTest)
#include "test_resume.moc"
