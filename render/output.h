#ifndef VELORA_RENDER_OUTPUT_H
#define VELORA_RENDER_OUTPUT_H

#include <QString>

#include "app/result.h"

// Where a render may write, decided before any work. The video is written to
// a temporary file beside the final one and renamed over it at the end, so a
// failed or interrupted render leaves whatever was there as it was.
struct OutputPath {
    // The file to replace or create: `-o` with its symlinks followed.
    QString target;
    // The container (FFmpeg muxer name) the extension asks for.
    QString format;
    // Whether `target` exists now (a regular file, to be replaced).
    bool exists = false;
};

// Checks `output` for a render of `song`: refuses the song itself (by device
// and inode, however it is named), a folder, a device, a FIFO, a missing
// folder, a name the file system cannot hold, an extension we do not write,
// and an existing file unless `overwrite`, with a message naming `output`.
Result<OutputPath> check_output(const QString& song, const QString& output, bool overwrite);

// Renames `written`, a file of ours beside path.target, over path.target in
// one step: a replaced file keeps its mode, a new one gets what any new file
// gets. Its failure names `shown`, the name the user gave.
Result<> replace_atomically(const QString& written, const OutputPath& path, const QString& shown);

// The extensions we write, for messages: ".mp4, .m4v, .mov or .mkv".
QString output_extensions();

#endif
