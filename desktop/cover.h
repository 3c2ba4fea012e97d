#ifndef VELORA_DESKTOP_COVER_H
#define VELORA_DESKTOP_COVER_H

#include <QByteArray>
#include <QString>

// A song's cover for the desktop's player controls: the picture embedded in
// the file (the stream FFmpeg marks as an attached picture), else a
// cover.jpg or folder.jpg beside it, in any case of letters. The picture is
// copied into `folder` under a name made from its content, so that a changed
// picture gets a new address and clients that keep pictures by address show
// it. Returns the copy's path; "" when the song has no cover or it could not
// be copied. Reads and writes files: any thread but the GUI's.
QString cover_file(const QByteArray& song_path, const QString& folder);

// Where the copies go: "covers" in the user's cache folder.
QString cover_folder();

#endif
