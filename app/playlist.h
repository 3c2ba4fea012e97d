#ifndef VELORA_APP_PLAYLIST_H
#define VELORA_APP_PLAYLIST_H

#include <QString>
#include <QStringList>

// Playlist files: .m3u and .m3u8 (one entry a line, "#" lines are comments
// and extended information) and .pls (an INI group with File1, File2, ...).
// Entries are returned as written, made absolute: relative paths against the
// playlist's own folder, file: addresses as local paths. Entries of another
// scheme (a radio's http address) are returned as they are, for the caller
// to skip. Any thread.

// True when `path`'s extension names a playlist format read here.
bool is_playlist(const QString& path);

// The entries of the playlist at `path`, in its order; false and a reason in
// *error when it cannot be read.
bool read_playlist(const QString& path, QStringList& entries, QString* error = nullptr);

#endif
