#ifndef VELORA_APP_SONGPATH_H
#define VELORA_APP_SONGPATH_H

#include <QByteArray>
#include <QList>
#include <QString>

// A song's path is the file system's bytes, as readdir, argv and a file
// address's %-escapes give them: a name that is not valid UTF-8 (Latin-1 from
// an old disk) must reach FFmpeg unchanged, which no QString round trip
// promises. A QString is made only to show a path.
using SongPaths = QList<QByteArray>;

// The path for people to read; bytes that are not UTF-8 show as U+FFFD.
QString shown_path(const QByteArray& path);

// Carries bytes through QString-only APIs (the command-line parser) and back
// without loss: each byte that is not part of valid UTF-8 becomes one lone
// surrogate U+DC80..U+DCFF, which valid text never holds.
QString path_to_argument(const QByteArray& path);
QByteArray argument_to_path(const QString& argument);

// The path of a QString that holds only text (a file dialog's choice).
QByteArray path_of_text(const QString& text);
SongPaths paths_of_text(const QStringList& texts);

// The last part of the path, as bytes.
QByteArray path_file_name(const QByteArray& path);
// The folder that holds the path ("." for a bare name, "/" for "/x").
QByteArray path_folder(const QByteArray& path);
// `path` made absolute against the working folder, with "." and ".." parts
// and doubled slashes taken out by name, as QDir::cleanPath does.
QByteArray absolute_path(const QByteArray& path);

#endif
