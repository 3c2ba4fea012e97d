/*
 * Fills a SongTags through libavformat. read_song_tags opens the file, probes stream info only
 * when the header gave no duration, and asks tag_of for each tag. tag_of takes the container's
 * entry, or else the first audio stream that has one, and trims it. The context is closed before
 * return; a failed open leaves the defaults.
 */
#include "app/songtags.h"

#include "app/queuebuild.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

QString tag_of(const AVFormatContext* format, const char* name)
{
    // Ogg and FLAC keep their comments with the stream, the others with the container.
    const AVDictionaryEntry* entry = av_dict_get(format->metadata, name, nullptr, 0);
    for (unsigned i = 0; !entry && i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            entry = av_dict_get(format->streams[i]->metadata, name, nullptr, 0);
    return entry ? QString::fromUtf8(entry->value).trimmed() : QString();
}

}

SongTags read_song_tags(const QByteArray& path)
{
    SongTags tags;
    if (!is_regular_file(path))
        return tags;
    quiet_ffmpeg_log();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
        return tags;
    if (format->duration <= 0)
        avformat_find_stream_info(format, nullptr);
    // duration is in AV_TIME_BASE units (microseconds), so 183500000 / 1000 gives 183500 ms.
    if (format->duration > 0)
        tags.length_ms = format->duration / (AV_TIME_BASE / 1000);
    tags.title = tag_of(format, "title");
    tags.artist = tag_of(format, "artist");
    avformat_close_input(&format);
    return tags;
}
