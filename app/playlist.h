#ifndef VELORA_APP_PLAYLIST_H
#define VELORA_APP_PLAYLIST_H

#include <QByteArray>
#include <QString>

#include "app/result.h"
#include "app/songpath.h"

// Playlist files: .m3u and .m3u8 (one entry a line, "#" lines are comments
// and extended information) and .pls (an INI group with File1, File2, ...).
// Entries are the file system's bytes as written, made absolute: relative
// paths against the playlist's own folder, file: addresses decoded to local
// paths. Addresses of another scheme (a radio's http address) or of another
// host are left out and counted. Any thread.

// True when `path`'s extension names a playlist format read here.
bool is_playlist(const QByteArray& path);

struct Playlist {
    SongPaths entries;
    // Addresses that name no local file.
    int refused = 0;
};

// The entries of a playlist's text; `pls` for the INI form, `folder` for
// relative entries.
Playlist parse_playlist(const QByteArray& text, const QByteArray& folder, bool pls);

// The entries of the playlist at `path`, in its order; fails with the reason
// when it cannot be read.
Result<Playlist> read_playlist(const QByteArray& path);

#endif
