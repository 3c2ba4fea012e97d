#ifndef VELORA_RENDER_BATCH_H
#define VELORA_RENDER_BATCH_H

#include <QByteArray>
#include <QList>
#include <QString>

#include "app/result.h"

#include "render/render.h"

// A song to render and the folder its video's place mirrors. Paths are the
// file system's bytes: a name that is not UTF-8 renders, and its video keeps
// the name's bytes.
struct BatchSong {
    QByteArray song;
    // A folder's songs are placed relative to that folder and a playlist's
    // relative to the playlist's folder; empty for a song named on its own,
    // whose video goes straight into the output folder.
    QByteArray base;
};

// A song and the video it is to write.
struct PlannedVideo {
    QByteArray song;
    QByteArray video;
};

// Places each song's video in `folder`, mirroring the song's folders below
// its base (a song outside its base goes straight into `folder`). Refuses,
// before any work and with -y too, a video that would land on a song of the
// batch (by device and inode, or by name for a missing one) and two songs
// that would write one video. A song listed twice is planned once.
// Thread: any but the GUI's (reads the file system).
Result<QList<PlannedVideo>> plan_batch(const QList<BatchSong>& songs, const QByteArray& folder);

// The whole `velora --render ...` command (app/commandline.cpp reads its
// options into `options`, and the songs), with SIGINT and SIGTERM stopping
// it cleanly. One song goes to options.output unless it ends in "/"; else
// the songs go one after the other into that folder as plan_batch() places
// them, and a song that fails does not stop the others (exit 1 then, after
// a summary line). Thread: the application's.
int render_main(const RenderJob& options, const QList<BatchSong>& songs);

#endif
