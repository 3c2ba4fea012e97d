#ifndef VELORA_RENDER_OUTPUT_H
#define VELORA_RENDER_OUTPUT_H

#include <QByteArray>
#include <QString>

#include "app/result.h"

// Where a render may write, decided before any work. The video is written to
// a temporary file beside the final one and renamed over it at the end, so a
// failed or interrupted render leaves whatever was there as it was.
// Paths are the file system's bytes.
struct OutputPath {
    // The file to replace or create: `-o` with its symlinks followed.
    QByteArray target;
    // The container (FFmpeg muxer name) the extension asks for.
    QString format;
    // Whether `target` exists now (a regular file, to be replaced).
    bool exists = false;
};

// Checks `output` for a render of `song`: refuses the song itself (by device
// and inode, however it is named), a folder, a device, a FIFO, a missing
// folder, a name the file system cannot hold, an extension we do not write,
// and an existing file unless `overwrite`, with a message naming `output`.
Result<OutputPath> check_output(const QByteArray& song, const QByteArray& output, bool overwrite);

// A new empty file of ours in a folder, removed with this object unless
// kept: the video is written to it and renamed over the target at the end.
// Its name is short whatever the target's, so any name the folder can hold
// can be rendered to.
class PartFile
{
public:
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    ~PartFile();

    // Makes the file in `folder`.
    Result<> create(const QByteArray& folder);
    const QByteArray& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    QByteArray path_;
};

// Renames `written`, a file of ours beside path.target, over path.target in
// one step: a replaced file keeps its mode, a new one gets what any new file
// gets. Its failure names `shown`, the name the user gave.
Result<> replace_atomically(const QByteArray& written, const OutputPath& path, const QByteArray& shown);

// The extensions we write, for messages: ".mp4, .m4v, .mov or .mkv".
QString output_extensions();

#endif
