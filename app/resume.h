#ifndef VELORA_APP_RESUME_H
#define VELORA_APP_RESUME_H

#include <QString>

#include "app/result.h"
#include "app/songpath.h"

class MainWindow;
class QSettings;

// The queue kept from one run to the next: its songs, the one playing and
// the place in it, in a playlist of its own beside the settings file
// ("queue.m3u8"), so the settings file stays small and the queue can be
// opened by other players too. GUI thread.
// The songs are the names' own bytes, so that any name comes back as it was.
struct ResumePoint {
    SongPaths songs;
    int index = -1;
    qint64 position_ms = 0;
};

// queue.m3u8 in the settings file's folder.
QString resume_file_path(const QSettings& settings);

// Written whole or not at all (QSaveFile); fails with the reason.
Result<> write_resume_point(const QString& path, const ResumePoint& point);
// False for a missing or unreadable file, or one without a song at its place.
bool read_resume_point(const QString& path, ResumePoint& point);

// At quit: the window's queue and place, when resuming is on and a song was
// chosen; otherwise any kept queue is removed. Failures are said on stderr.
void keep_queue(MainWindow& window, const QSettings& settings);
// At a start without songs: the kept queue comes back paused at its place.
// False when there is none (or resuming is off).
bool bring_back_queue(MainWindow& window, const QSettings& settings);

#endif
