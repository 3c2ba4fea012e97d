#include "render/songlength.h"

#include <sys/stat.h>

extern "C" {
#include <libavformat/avformat.h>
}

double song_length(const QByteArray& path)
{
    // Opening a FIFO or a device would wait for a writer.
    struct stat status {};
    if (::stat(path.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0.0;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
        return 0.0;
    // Most containers tell their length in the header; the others need their
    // streams read.
    if (format->duration <= 0)
        avformat_find_stream_info(format, nullptr);
    const double seconds = format->duration > 0 ? double(format->duration) / AV_TIME_BASE : 0.0;
    avformat_close_input(&format);
    return seconds;
}
