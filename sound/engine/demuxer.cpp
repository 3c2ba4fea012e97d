// Opening, checking and probing a song's file, and FFmpeg's demuxer and
// decoder reading it by position.
#include "sound/engine/demuxer.h"

#include "sound/engine/gapless.h"
#include "sound/engine/mixmatrix.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace velora::sound {

namespace {

// Packets the probe may read looking for a first decodable frame.
constexpr int probe_packets = 200;

int interrupted(void* opaque)
{
    const auto* quit = static_cast<const std::atomic<bool>*>(opaque);
    return quit && quit->load(std::memory_order_relaxed) ? 1 : 0;
}

void quiet_ffmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

// Bounds on what a file can make FFmpeg hold for our demuxers and decoders,
// whatever its headers claim; FFmpeg's own allow a frame of 2 GB. Set on our
// contexts alone, so that the rest of the process (the video renderer's
// 7680x4320 frames) is not capped with them.
// Samples of all channels in one decoded frame: 16 MB as floats. FLAC's
// largest frame, 65535 samples of 8 channels, is 0.5 M.
constexpr int64_t max_frame_samples = int64_t(1) << 22;
// Pixels of a picture decoded while the streams are probed (cover art):
// 64 MB as RGBA.
constexpr int64_t max_probe_pixels = int64_t(1) << 24;
// Bytes and time of the file read to learn its streams: FFmpeg's defaults for
// audio, which FLV would raise to 90 s.
constexpr int64_t probe_bytes = 5000000;
constexpr int64_t probe_duration = int64_t(5) * AV_TIME_BASE;
// Streams a song's container may declare; each costs a decoder while probing.
constexpr int max_container_streams = 64;
// The index FFmpeg builds of the packets it reads, for seeking in formats
// that carry none (MP3: 24 bytes a packet, 55 kB a minute at 44.1 kHz, up to
// its default of 1 MB). A seek here opens the file anew, so it is never used.
constexpr unsigned max_index_bytes = 16 * 1024;

// avformat_find_stream_info with every stream's probing decoder bounded.
int find_stream_info(AVFormatContext* format)
{
    const unsigned count = format->nb_streams;
    std::vector<AVDictionary*> options(count, nullptr);
    int r = 0;
    for (AVDictionary*& o : options)
        if (av_dict_set_int(&o, "max_samples", max_frame_samples, 0) < 0
            || av_dict_set_int(&o, "max_pixels", max_probe_pixels, 0) < 0)
            r = AVERROR(ENOMEM);
    if (r == 0)
        r = avformat_find_stream_info(format, count ? options.data() : nullptr);
    for (AVDictionary*& o : options)
        av_dict_free(&o);
    return r;
}

}

int FileReader::read(void* opaque, uint8_t* buffer, int size)
{
    auto* r = static_cast<FileReader*>(opaque);
    if (r->quit && r->quit->load(std::memory_order_relaxed))
        return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::pread(r->file->fd, buffer, size_t(size), r->position);
        if (n > 0) {
            r->position += n;
            return int(n);
        }
        if (n == 0)
            return AVERROR_EOF;
        if (errno != EINTR)
            return AVERROR(errno);
    }
}

int64_t FileReader::seek(void* opaque, int64_t offset, int whence)
{
    auto* r = static_cast<FileReader*>(opaque);
    struct stat st {};
    if (whence & AVSEEK_SIZE)
        return ::fstat(r->file->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
    int64_t target = -1;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = r->position + offset;
        break;
    case SEEK_END:
        if (::fstat(r->file->fd, &st) != 0)
            return AVERROR(errno);
        target = int64_t(st.st_size) + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    r->position = target;
    return target;
}

Demuxer::~Demuxer()
{
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io)
        av_freep(&io->buffer);
    avio_context_free(&io);
}

FMOD_RESULT Demuxer::open_container(const SourceFile& file, const std::atomic<bool>* quit, AVDictionary** options)
{
    constexpr int io_buffer = 64 * 1024;
    reader.file = &file;
    reader.quit = quit;
    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer));
    if (!buffer)
        return FMOD_ERR_MEMORY;
    io = avio_alloc_context(buffer, io_buffer, 0, &reader, &FileReader::read, nullptr, &FileReader::seek);
    format = avformat_alloc_context();
    if (!io || !format) {
        if (!io)
            av_free(buffer);
        return FMOD_ERR_MEMORY;
    }
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->interrupt_callback.callback = interrupted;
    format->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(quit);
    format->probesize = probe_bytes;
    format->max_analyze_duration = probe_duration;
    format->max_streams = max_container_streams;
    format->max_index_size = max_index_bytes;
    // The path only lends its extension to the container guess.
    if (avformat_open_input(&format, file.path.c_str(), nullptr, options) < 0)
        return FMOD_ERR_FORMAT;
    return FMOD_OK;
}

FMOD_RESULT Demuxer::open(const SourceFile& file, const std::atomic<bool>* quit)
{
    if (const FMOD_RESULT r = open_container(file, quit, nullptr); r != FMOD_OK)
        return r;
    if (find_stream_info(format) < 0)
        return FMOD_ERR_FORMAT;
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream == AVERROR_STREAM_NOT_FOUND)
        return FMOD_ERR_NO_AUDIO_STREAM;
    if (stream < 0 || !decoder)
        return FMOD_ERR_DECODER;
    // Only the audio is read: nothing else is demuxed or decoded.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (int(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    // What the decoder would be set up for is checked before it is.
    const AVCodecParameters* parameters = format->streams[stream]->codecpar;
    if (parameters->ch_layout.nb_channels > max_file_channels || parameters->sample_rate > max_source_rate)
        return FMOD_ERR_FORMAT;
    codec = avcodec_alloc_context3(decoder);
    if (!codec)
        return FMOD_ERR_MEMORY;
    if (avcodec_parameters_to_context(codec, parameters) < 0)
        return FMOD_ERR_DECODER;
    codec->max_samples = max_frame_samples;
    // So that the samples a decoder drops at either end move the frames'
    // timestamps with them.
    codec->pkt_timebase = format->streams[stream]->time_base;
    if (avcodec_open2(codec, decoder, nullptr) < 0)
        return FMOD_ERR_DECODER;
    return FMOD_OK;
}

int64_t Demuxer::seek_to(uint64_t frame, int device_rate, int64_t zero)
{
    const AVStream* st = format->streams[stream];
    const int64_t origin = zero != INT64_MIN ? zero : st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t target = origin + av_rescale_q(int64_t(frame), AVRational{1, device_rate}, st->time_base);
    if (avformat_seek_file(format, stream, INT64_MIN, target, target, 0) >= 0
        || av_seek_frame(format, stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(codec);
    return target;
}

SourceFile::~SourceFile()
{
    if (fd >= 0)
        ::close(fd);
}

FMOD_RESULT open_source(const char* path, std::shared_ptr<SourceFile>& file)
{
    // stat first, so that no device is ever opened; then the file is opened
    // without blocking (a FIFO swapped in between opens at once and is
    // refused by its type) and that open file is what gets checked.
    struct stat st {};
    if (::stat(path, &st) != 0)
        return errno == EACCES ? FMOD_ERR_FILE_ACCESS : FMOD_ERR_FILE_NOTFOUND;
    if (!S_ISREG(st.st_mode))
        return FMOD_ERR_FILE_NOT_REGULAR;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_FILE_ACCESS;
    auto opened = std::make_shared<SourceFile>();
    opened->fd = fd;
    opened->path = path;
    if (::fstat(fd, &st) != 0)
        return FMOD_ERR_FILE_ACCESS;
    if (!S_ISREG(st.st_mode))
        return FMOD_ERR_FILE_NOT_REGULAR;
    if (st.st_size == 0)
        return FMOD_ERR_FILE_EMPTY;
    opened->device = st.st_dev;
    opened->inode = st.st_ino;
    file = std::move(opened);
    return FMOD_OK;
}

FMOD_RESULT probe_file(const SourceFile& file, StreamFormat& format)
{
    quiet_ffmpeg();
    Demuxer d;
    FMOD_RESULT r = d.open(file);
    if (r != FMOD_OK)
        return r;

    // A container can look right and still hold nothing we can decode: only a
    // decoded frame proves the file plays.
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (!packet || !frame) {
        av_packet_free(&packet);
        av_frame_free(&frame);
        return FMOD_ERR_MEMORY;
    }
    bool decoded = false;
    int64_t first_pts = AV_NOPTS_VALUE;
    for (int i = 0; i < probe_packets && !decoded; ++i) {
        const int rr = av_read_frame(d.format, packet);
        if (rr < 0) {
            if (avcodec_send_packet(d.codec, nullptr) >= 0 && avcodec_receive_frame(d.codec, frame) >= 0)
                decoded = frame->nb_samples > 0;
            break;
        }
        if (packet->stream_index == d.stream && first_pts == AV_NOPTS_VALUE)
            first_pts = packet->pts;
        if (packet->stream_index == d.stream && avcodec_send_packet(d.codec, packet) >= 0)
            decoded = avcodec_receive_frame(d.codec, frame) >= 0 && frame->nb_samples > 0;
        av_packet_unref(packet);
    }
    r = decoded ? FMOD_OK : FMOD_ERR_FORMAT;
    if (decoded) {
        const AVChannelLayout& layout = frame->ch_layout.nb_channels > 0 ? frame->ch_layout : d.codec->ch_layout;
        const int channels = layout.nb_channels;
        format.source_rate = frame->sample_rate;
        format.duration = d.format->duration > 0 ? double(d.format->duration) / AV_TIME_BASE : 0.0;
        if (channels <= 0 || channels > max_file_channels || format.source_rate < min_source_rate
            || format.source_rate > max_source_rate)
            r = FMOD_ERR_FORMAT;
        else if (channels > max_stream_channels)
            av_channel_layout_from_mask(&format.layout, AV_CH_LAYOUT_STEREO);
        else if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&format.layout, channels);
        else if (av_channel_layout_copy(&format.layout, &layout) < 0)
            r = FMOD_ERR_MEMORY;
        format.table_end = sample_table_end(file, d, first_pts);
        // MP3 and MP4 carry their tags on the container, Ogg and Opus on the
        // stream; the container's come first.
        for (const AVDictionary* dict : {d.format->metadata, d.format->streams[d.stream]->metadata}) {
            const AVDictionaryEntry* e = nullptr;
            while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX))) {
                std::string key = e->key;
                for (char& c : key)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
                format.tags.emplace_back(std::move(key), e->value);
            }
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return r;
}

}
