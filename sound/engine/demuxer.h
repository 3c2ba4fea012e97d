#ifndef VELORA_SOUND_DEMUXER_H
#define VELORA_SOUND_DEMUXER_H

// A song's file: opened once and checked, probed, and read by position into
// FFmpeg's demuxer and decoder by any number of runs at once.

#include "sound/engine/engine.h"

#include <sys/types.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVIOContext;
struct AVDictionary;

namespace velora::sound {

// Rates real audio uses. A header may claim any 32-bit rate; at 270 MHz the
// resampler's set-up alone built a 1 GB filter bank.
constexpr int min_source_rate = 1;
constexpr int max_source_rate = 768000;
// Channels a stream may carry in its file. More than the ring holds are folded
// to stereo while decoding (libswresample itself stops at 64).
constexpr int max_file_channels = 255;

// What the probe learned about a file.
struct StreamFormat {
    AVChannelLayout layout{}; // the stream's own channels as the ring holds them
    int source_rate = 0;
    double duration = 0.0; // seconds; 0 when the container does not say
    // The container's and the audio stream's metadata, names in lower case.
    std::vector<std::pair<std::string, std::string>> tags;
    // Where the last packet of an MP4's sample table ends, in the stream's
    // time base with its edit list applied; INT64_MAX when unknown.
    int64_t table_end = INT64_MAX;
};

// The file a stream was made from, opened once when it was checked. Decoders
// read it by position (pread), so a path swapped for a FIFO or another file
// later is never opened, and every replay reads the file that was checked.
// Shared by the stream and its decoders; closed with the last of them.
struct SourceFile {
    ~SourceFile();
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path; // for the container guess from its extension
};

// Opens and checks `path` without blocking on a FIFO or device.
FMOD_RESULT open_source(const char* path, std::shared_ptr<SourceFile>& file);

// Probes an opened file; FMOD_OK and its format, or the reason it cannot play.
FMOD_RESULT probe_file(const SourceFile& file, StreamFormat& format);

// Reads a SourceFile by position for FFmpeg. Each reader keeps its own
// position, so a probe and any number of decoders share one descriptor.
struct FileReader {
    const SourceFile* file = nullptr;
    int64_t position = 0;
    const std::atomic<bool>* quit = nullptr;

    static int read(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);
};

// The container opened on a file, and a decoder for its best audio stream.
struct Demuxer {
    Demuxer() = default;
    ~Demuxer();
    Demuxer(const Demuxer&) = delete;
    Demuxer& operator=(const Demuxer&) = delete;

    // `quit`, when given, makes every read and FFmpeg's own loops give up.
    FMOD_RESULT open(const SourceFile& file, const std::atomic<bool>* quit = nullptr);
    // The container's header alone, read with `options` (FFmpeg's demuxer
    // options); no stream is chosen and no decoder opened.
    FMOD_RESULT open_container(const SourceFile& file, const std::atomic<bool>* quit, AVDictionary** options);

    // Seeks to `frame` (at `device_rate`) from the stream's start, or from
    // `zero` (stream time base) when given, and returns that instant in the
    // stream's time base; decoding goes on from a packet at or before it, and
    // the samples before it are dropped. A file that cannot seek is decoded
    // from its beginning and dropped up to there.
    int64_t seek_to(uint64_t frame, int device_rate, int64_t zero = INT64_MIN);

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVIOContext* io = nullptr;
    FileReader reader;
    int stream = -1;
};

}

#endif
