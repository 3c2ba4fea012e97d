#ifndef VELORA_SOUND_GAPLESS_H
#define VELORA_SOUND_GAPLESS_H

// The samples of a song that are music: an encoder adds some before it (its
// delay) and after it (padding to a whole frame). FFmpeg trims both for MP3
// with a LAME header, Ogg Vorbis, Opus and FLAC, but of an MP4 it trims only
// the start that the edit list gives, and nothing where iTunes' iTunSMPB tag
// stands in for an edit list.

#include <cstdint>

struct AVFormatContext;

namespace velora::sound {

struct Demuxer;
struct SourceFile;

// The decoded frames' timestamps (stream time base) from which samples are
// played, and before which they end.
struct PlayedSpan {
    int64_t begin = INT64_MIN;
    int64_t end = INT64_MAX;
};

// Decoder thread: the span of `stream`, from its container's headers and
// `table_end` (StreamFormat::table_end). A decoder's timestamps must be kept
// in the stream's time base (AVCodecContext::pkt_timebase) for it to apply.
PlayedSpan played_span(const AVFormatContext& format, int stream, int64_t table_end);

// Probe: StreamFormat::table_end of a file opened as `edited`, whose first
// packet had `first_pts`. FFmpeg clips the last packet to the edit list's
// duration, which the movie's timescale rounds (often to 1 ms); the sample
// table, read with the edit list ignored, counts the music to the sample.
int64_t sample_table_end(const SourceFile& file, const Demuxer& edited, int64_t first_pts);

}

#endif
