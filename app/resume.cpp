/*
 * Keeps the window's queue from one run to the next as an M3U8 playlist in the settings file's
 * folder, and brings it back. keep_queue writes the songs, the current index and the position
 * through write_resume_point, or removes the file when there is nothing to keep. bring_back_queue
 * reads it with read_resume_point and passes it to the window's resume_from.
 */
#include "app/resume.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>

#include "app/mainwindow.h"

namespace {

// The line that holds the place: "#VELORA-PLACE:<index> <milliseconds>".
const QByteArray place_tag = "#VELORA-PLACE:";

}

QString resume_file_path(const QSettings& settings)
{
    return QFileInfo(settings.fileName()).absolutePath() + "/queue.m3u8";
}

Result<> write_resume_point(const QString& path, const ResumePoint& point)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{file.errorString()};
    // Index 2 at 61500 ms gives the line "#VELORA-PLACE:2 61500" right after the header.
    QByteArray text =
        "#EXTM3U\n" + place_tag + QByteArray::number(point.index) + ' ' + QByteArray::number(point.position_ms) + '\n';
    // The names' own bytes, as the file system gives them.
    for (const QByteArray& song : point.songs)
        text += song + '\n';
    if (file.write(text) != text.size() || !file.commit())
        return Failure{file.errorString()};
    return {};
}

bool read_resume_point(const QString& path, ResumePoint& point)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    ResumePoint read;
    for (QByteArray line : file.readAll().split('\n')) {
        // Files saved with CRLF endings read the same; blank lines and other '#' lines are
        // skipped.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith(place_tag)) {
            const QList<QByteArray> fields = line.mid(place_tag.size()).split(' ');
            // A missing or non-numeric field reads as 0, and a negative position becomes 0. A
            // later place line replaces an earlier one.
            read.index = fields.value(0).toInt();
            read.position_ms = qMax<qint64>(0, fields.value(1).toLongLong());
        } else if (!line.isEmpty() && !line.startsWith('#')) {
            read.songs << line;
        }
    }
    // A file with no songs fails here too, and point stays untouched.
    if (read.index < 0 || read.index >= read.songs.size())
        return false;
    point = read;
    return true;
}

void keep_queue(MainWindow& w, const QSettings& settings)
{
    const QString path = resume_file_path(settings);
    if (!w.resume_queue || !w.song_chosen || w.queue.empty() || w.queue.current() < 0) {
        if (QFile::exists(path) && !QFile::remove(path))
            qWarning().noquote() << "Could not remove the kept queue" << path;
        return;
    }
    ResumePoint point;
    point.songs = w.queue.songs();
    point.index = w.queue.current();
    // A finished song comes back from its start rather than its end.
    point.position_ms = w.finished ? 0 : w.position_ms();
    if (const Result<> written = write_resume_point(path, point); !written)
        qWarning().noquote() << "Could not keep the queue in" << path << ":" << written.error();
}

bool bring_back_queue(MainWindow& w, const QSettings& settings)
{
    ResumePoint point;
    if (!w.resume_queue || !read_resume_point(resume_file_path(settings), point))
        return false;
    w.resume_from(point.songs, point.index, point.position_ms);
    return true;
}
