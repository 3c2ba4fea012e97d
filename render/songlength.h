#ifndef VELORA_RENDER_SONGLENGTH_H
#define VELORA_RENDER_SONGLENGTH_H

#include <QByteArray>

// The song's length in seconds as its container tells it; 0 when it cannot
// be read or is not a regular file. `path`: the file system's bytes.
// Thread: any but the GUI's (reads the file).
double song_length(const QByteArray& path);

#endif
