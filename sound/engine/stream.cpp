// Streams: probing a file at creation, and the decoder thread that fills a
// stream's ring while it plays.
#include "sound/engine/internal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace velora::sound {

namespace {

// Packets the probe may read looking for a first decodable frame.
constexpr int probe_packets = 200;
// Consecutive packets the decoder rejects before the stream counts as ended.
constexpr int max_bad_packets = 1000;

// Reads a SourceFile by position for FFmpeg. Each reader keeps its own
// position, so a probe and any number of decoders share one descriptor.
struct FileReader {
    const SourceFile* file = nullptr;
    int64_t position = 0;
    const std::atomic<bool>* quit = nullptr;

    static int read(void* opaque, uint8_t* buffer, int size)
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

    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* r = static_cast<FileReader*>(opaque);
        struct stat st {};
        if (whence & AVSEEK_SIZE)
            return ::fstat(r->file->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        int64_t target = -1;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: target = offset; break;
        case SEEK_CUR: target = r->position + offset; break;
        case SEEK_END:
            if (::fstat(r->file->fd, &st) != 0)
                return AVERROR(errno);
            target = int64_t(st.st_size) + offset;
            break;
        default: return AVERROR(EINVAL);
        }
        if (target < 0)
            return AVERROR(EINVAL);
        r->position = target;
        return target;
    }
};

int interrupted(void* opaque)
{
    const auto* quit = static_cast<const std::atomic<bool>*>(opaque);
    return quit && quit->load(std::memory_order_relaxed) ? 1 : 0;
}

struct Demuxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVIOContext* io = nullptr;
    FileReader reader;
    int stream = -1;

    ~Demuxer()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }

    // `quit`, when given, makes every read and FFmpeg's own loops give up.
    FMOD_RESULT open(const SourceFile& file, const std::atomic<bool>* quit = nullptr)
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
        // The path only lends its extension to the container guess.
        if (avformat_open_input(&format, file.path.c_str(), nullptr, nullptr) < 0)
            return FMOD_ERR_FORMAT;
        if (avformat_find_stream_info(format, nullptr) < 0)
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
        codec = avcodec_alloc_context3(decoder);
        if (!codec)
            return FMOD_ERR_MEMORY;
        if (avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            return FMOD_ERR_DECODER;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return FMOD_ERR_DECODER;
        return FMOD_OK;
    }
};

// A frame's worth of samples as the resampler takes them.
struct Samples {
    const uint8_t* const* data = nullptr; // one plane, or one per channel when planar
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    const AVChannelLayout* layout = nullptr;
    int rate = 0;
    int count = 0;
};

// One sample of any of FFmpeg's PCM sample formats as a float.
float sample_as_float(const uint8_t* at, AVSampleFormat packed)
{
    switch (packed) {
    case AV_SAMPLE_FMT_U8: return (float(*at) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: { int16_t v; std::memcpy(&v, at, 2); return float(v) / 32768.0f; }
    case AV_SAMPLE_FMT_S32: { int32_t v; std::memcpy(&v, at, 4); return float(double(v) / 2147483648.0); }
    case AV_SAMPLE_FMT_S64: { int64_t v; std::memcpy(&v, at, 8); return float(double(v) / 9223372036854775808.0); }
    case AV_SAMPLE_FMT_FLT: { float v; std::memcpy(&v, at, 4); return v; }
    case AV_SAMPLE_FMT_DBL: { double v; std::memcpy(&v, at, 8); return float(v); }
    default: return 0.0f;
    }
}

class Resampler {
public:
    Resampler(const AVChannelLayout& out_layout, int out_rate) : out_layout_(out_layout), out_rate_(out_rate)
    {
        av_channel_layout_from_mask(&stereo_, AV_CH_LAYOUT_STEREO);
    }
    ~Resampler()
    {
        swr_free(&swr_);
        av_channel_layout_uninit(&in_layout_);
    }

    // Converts one decoded frame from its sample `first` on (or, with null,
    // drains what is held back) into interleaved floats at the device rate and hands them to `sink` in
    // pieces of at most about `piece_frames`. A header may claim any rate: at
    // 1 Hz one input sample makes 48000 output frames, so converting a frame
    // whole could take gigabytes and seconds; piece by piece, memory stays
    // bounded and `quit` is seen between pieces. Returns frames delivered, or < 0.
    template <typename Sink>
    int64_t convert(const AVFrame* frame, std::vector<float>& out, const std::atomic<bool>& quit, Sink&& sink,
                    int64_t first = 0)
    {
        Samples in;
        if (frame) {
            in = {frame->extended_data, AVSampleFormat(frame->format), &frame->ch_layout, frame->sample_rate,
                  frame->nb_samples};
            if (in.rate < min_source_rate || in.rate > max_source_rate || in.layout->nb_channels <= 0
                || in.layout->nb_channels > max_file_channels || av_get_bytes_per_sample(in.format) <= 0)
                return -1;
            if (first > 0)
                in = skip(in, first);
            if (in.layout->nb_channels > max_stream_channels)
                in = fold(in);
            if (!matches(in) && in.rate >= min_resampled_rate && configure(in) < 0)
                return -1;
        }
        if (!frame) {
            int64_t delivered = 0;
            for (int n; swr_ && !quit.load(std::memory_order_relaxed) && (n = run(nullptr, 0, out)) > 0; delivered += n)
                sink(out.data(), n);
            return delivered;
        }
        if (in.rate >= min_resampled_rate)
            return feed(in, out, quit, sink);
        // Raised in slices, so what is held stays small at any rate.
        const int times = (min_resampled_rate + in.rate - 1) / in.rate;
        const int slice = std::max(1, piece_frames / times);
        int64_t delivered = 0;
        for (int at = 0; at < in.count && !quit.load(std::memory_order_relaxed); at += slice) {
            const Samples held = hold(in, at, std::min(slice, in.count - at), times);
            if (!matches(held) && configure(held) < 0)
                return -1;
            const int64_t n = feed(held, out, quit, sink);
            if (n < 0)
                return delivered > 0 ? delivered : n;
            delivered += n;
        }
        return delivered;
    }

private:
    template <typename Sink>
    int64_t feed(const Samples& in, std::vector<float>& out, const std::atomic<bool>& quit, Sink&& sink)
    {
        if (!swr_)
            return 0;
        int64_t delivered = 0;
        const bool planar = av_sample_fmt_is_planar(in.format) != 0;
        const int channels = in.layout->nb_channels;
        const int sample_bytes = av_get_bytes_per_sample(in.format);
        planes_.resize(planar ? size_t(channels) : 1);
        // Input samples whose output fits one piece; at least one.
        const int64_t step = std::max<int64_t>(1, int64_t(piece_frames) * in_rate_ / out_rate_);
        for (int64_t at = 0; at < in.count && !quit.load(std::memory_order_relaxed);) {
            const int count = int(std::min<int64_t>(step, in.count - at));
            for (size_t p = 0; p < planes_.size(); ++p)
                planes_[p] = in.data[p] + at * sample_bytes * (planar ? 1 : channels);
            const int n = run(planes_.data(), count, out);
            if (n < 0)
                return delivered > 0 ? delivered : n;
            if (n > 0)
                sink(out.data(), n);
            delivered += n;
            at += count;
        }
        return delivered;
    }

    static constexpr int piece_frames = 8192;

    // Folds a frame of more channels than the ring holds onto a stereo pair
    // (planar floats), scaled so that no sum of full-scale inputs clips.
    Samples fold(const Samples& in)
    {
        const int channels = in.layout->nb_channels;
        const AVSampleFormat packed = av_get_packed_sample_fmt(in.format);
        const bool planar = av_sample_fmt_is_planar(in.format) != 0;
        const int bytes = av_get_bytes_per_sample(in.format);
        weights_.resize(size_t(channels) * 2);
        double sum_left = 0.0, sum_right = 0.0;
        for (int c = 0; c < channels; ++c) {
            fold_weights(*in.layout, c, weights_[size_t(c) * 2], weights_[size_t(c) * 2 + 1]);
            sum_left += weights_[size_t(c) * 2];
            sum_right += weights_[size_t(c) * 2 + 1];
        }
        const double scale = 1.0 / std::max(1.0, std::max(sum_left, sum_right));
        for (double& w : weights_)
            w *= scale;
        folded_[0].assign(size_t(in.count), 0.0f);
        folded_[1].assign(size_t(in.count), 0.0f);
        for (int c = 0; c < channels; ++c) {
            const float wl = float(weights_[size_t(c) * 2]);
            const float wr = float(weights_[size_t(c) * 2 + 1]);
            const uint8_t* base = planar ? in.data[c] : in.data[0] + size_t(c) * size_t(bytes);
            const size_t stride = planar ? size_t(bytes) : size_t(bytes) * size_t(channels);
            for (int i = 0; i < in.count; ++i) {
                const float v = sample_as_float(base + size_t(i) * stride, packed);
                folded_[0][size_t(i)] += wl * v;
                folded_[1][size_t(i)] += wr * v;
            }
        }
        folded_planes_[0] = reinterpret_cast<const uint8_t*>(folded_[0].data());
        folded_planes_[1] = reinterpret_cast<const uint8_t*>(folded_[1].data());
        return {folded_planes_, AV_SAMPLE_FMT_FLTP, &stereo_, in.rate, in.count};
    }

    // `in` without its first `count` samples.
    Samples skip(const Samples& in, int64_t count)
    {
        count = std::min<int64_t>(count, in.count);
        const bool planar = av_sample_fmt_is_planar(in.format) != 0;
        const int64_t step = av_get_bytes_per_sample(in.format) * (planar ? 1 : std::max(1, in.layout->nb_channels));
        skipped_planes_.resize(planar ? size_t(std::max(0, in.layout->nb_channels)) : 1);
        for (size_t p = 0; p < skipped_planes_.size(); ++p)
            skipped_planes_[p] = in.data[p] + count * step;
        Samples out = in;
        out.data = skipped_planes_.data();
        out.count = int(in.count - count);
        return out;
    }

    // libswresample's set-up grows as the input rate falls: from 4 Hz down to
    // 1 Hz, 53 to 220 ms and 7 to 28 MB for one frame (at 10 Hz or more, under
    // a millisecond and nothing to speak of). Rates that low are first raised
    // to at least this by repeating each sample, as planar floats.
    static constexpr int min_resampled_rate = 100;

    // Samples [first, first + count) of `in`, each repeated `times` times.
    Samples hold(const Samples& in, int first, int count, int times)
    {
        const int channels = in.layout->nb_channels;
        const AVSampleFormat packed = av_get_packed_sample_fmt(in.format);
        const bool planar = av_sample_fmt_is_planar(in.format) != 0;
        const int bytes = av_get_bytes_per_sample(in.format);
        held_.resize(size_t(channels));
        held_planes_.resize(size_t(channels));
        for (int c = 0; c < channels; ++c) {
            std::vector<float>& to = held_[size_t(c)];
            to.resize(size_t(count) * size_t(times));
            const uint8_t* base = planar ? in.data[c] : in.data[0] + size_t(c) * size_t(bytes);
            const size_t stride = planar ? size_t(bytes) : size_t(bytes) * size_t(channels);
            for (int i = 0; i < count; ++i)
                std::fill_n(to.begin() + ptrdiff_t(i) * times, times,
                            sample_as_float(base + size_t(first + i) * stride, packed));
            held_planes_[size_t(c)] = reinterpret_cast<const uint8_t*>(to.data());
        }
        return {held_planes_.data(), AV_SAMPLE_FMT_FLTP, in.layout, in.rate * times, count * times};
    }

    int run(const uint8_t** in, int in_count, std::vector<float>& out)
    {
        const int capacity = swr_get_out_samples(swr_, in_count) + 16;
        if (capacity <= 0)
            return 0;
        // Drained in pieces too: what is held back can be as long as a frame.
        const int room = in ? capacity : std::min(capacity, piece_frames);
        out.resize(size_t(room) * size_t(out_layout_.nb_channels));
        uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
        const int n = swr_convert(swr_, &dst, room, in, in_count);
        if (n > 0)
            sanitise(out.data(), size_t(n) * size_t(out_layout_.nb_channels));
        return n;
    }

    // A float file can hold any bit pattern. NaN or infinity would reach the
    // device as noise and the spectrum as NaN, and huge values would overflow
    // the mix and the transform: the former become silence, the latter are
    // held 18 dB above full scale, where nothing real goes (the mixer limits
    // what the device gets to full scale).
    static void sanitise(float* samples, size_t count)
    {
        constexpr float limit = 8.0f;
        for (size_t i = 0; i < count; ++i) {
            const float v = samples[i];
            if (!(std::fabs(v) <= limit))
                samples[i] = std::isnan(v) ? 0.0f : std::copysign(limit, v);
        }
    }

    bool matches(const Samples& in) const
    {
        return swr_ && in.format == in_format_ && in.rate == in_rate_
            && av_channel_layout_compare(in.layout, &in_layout_) == 0;
    }

    int configure(const Samples& samples)
    {
        swr_free(&swr_);
        av_channel_layout_uninit(&in_layout_);
        AVChannelLayout in{};
        if (samples.layout->order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, samples.layout->nb_channels);
        else
            av_channel_layout_copy(&in, samples.layout);
        int r = swr_alloc_set_opts2(&swr_, &out_layout_, AV_SAMPLE_FMT_FLT, out_rate_, &in, samples.format,
                                    samples.rate, 0, nullptr);
        if (r >= 0)
            r = swr_init(swr_);
        av_channel_layout_uninit(&in);
        if (r < 0) {
            swr_free(&swr_);
            return r;
        }
        av_channel_layout_copy(&in_layout_, samples.layout);
        in_format_ = samples.format;
        in_rate_ = samples.rate;
        return 0;
    }

    AVChannelLayout out_layout_;
    int out_rate_;
    SwrContext* swr_ = nullptr;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
    std::vector<const uint8_t*> planes_;
    AVChannelLayout stereo_{};
    std::vector<double> weights_;
    std::vector<float> folded_[2];
    const uint8_t* folded_planes_[2] = {};
    std::vector<std::vector<float>> held_;
    std::vector<const uint8_t*> held_planes_;
    std::vector<const uint8_t*> skipped_planes_;
};

// Seeks the demuxer to `frame` (at `device_rate`) from the stream's start
// and returns that instant in the stream's time base; decoding goes on from a
// packet at or before it, and the samples before it are dropped. A file that
// cannot seek is decoded from its beginning and dropped up to there.
int64_t seek_to(Demuxer& d, uint64_t frame, int device_rate)
{
    const AVStream* st = d.format->streams[d.stream];
    const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t target =
        origin + av_rescale_q(int64_t(frame), AVRational{1, device_rate}, st->time_base);
    if (avformat_seek_file(d.format, d.stream, INT64_MIN, target, target, 0) >= 0
        || av_seek_frame(d.format, d.stream, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(d.codec);
    return target;
}

void quiet_ffmpeg()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_FATAL);
        // No single allocation of FFmpeg's may exceed this, whatever a file
        // claims (FFmpeg's own default is 2 GB); real audio needs a few MB.
        av_max_alloc(size_t(32) << 20);
    });
}

// Engine threads that nobody joins, for the waits below. Never destroyed: a
// thread may still end after static destruction has begun.
struct Detached {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    int closing = 0; // of them, closing an audio device
};

Detached& detached()
{
    static auto* d = new Detached;
    return *d;
}

// At exit, gives stopped decoders and closing devices up to `exit_wait_ms` in
// all to come out of FFmpeg or SDL and free what they hold; whatever is still
// running then is left to the end of the process.
struct WaitAtExit {
    ~WaitAtExit()
    {
        Detached& d = detached();
        std::unique_lock<std::mutex> lock(d.mutex);
        d.ended.wait_for(lock, std::chrono::milliseconds(exit_wait_ms), [&] { return d.running == 0; });
    }
} wait_at_exit;

}

bool run_detached(std::function<void()> work)
{
    Detached& d = detached();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running++;
    }
    auto done = [] {
        Detached& all = detached();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.running--;
        all.ended.notify_all();
    };
    try {
        std::thread([work = std::move(work), done] {
            work();
            done();
        }).detach();
    } catch (...) {
        done();
        return false;
    }
    return true;
}

void begin_device_close()
{
    Detached& d = detached();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running++;
    d.closing++;
}

void end_device_close()
{
    Detached& d = detached();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running--;
    d.closing--;
    d.ended.notify_all();
}

void wait_for_device_closes()
{
    Detached& d = detached();
    std::unique_lock<std::mutex> lock(d.mutex);
    d.ended.wait_for(lock, std::chrono::milliseconds(exit_wait_ms), [&] { return d.closing == 0; });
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
    for (int i = 0; i < probe_packets && !decoded; ++i) {
        const int rr = av_read_frame(d.format, packet);
        if (rr < 0) {
            if (avcodec_send_packet(d.codec, nullptr) >= 0 && avcodec_receive_frame(d.codec, frame) >= 0)
                decoded = frame->nb_samples > 0;
            break;
        }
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

void fold_weights(const AVChannelLayout& layout, int index, double& left, double& right)
{
    left = right = 0.0;
    switch (av_channel_layout_channel_from_index(&layout, unsigned(index))) {
    case AV_CHAN_FRONT_LEFT: left = 1.0; break;
    case AV_CHAN_FRONT_RIGHT: right = 1.0; break;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2: break;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_FRONT_LEFT_OF_CENTER:
    case AV_CHAN_WIDE_LEFT:
    case AV_CHAN_TOP_FRONT_LEFT:
    case AV_CHAN_TOP_BACK_LEFT: left = M_SQRT1_2; break;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_FRONT_RIGHT_OF_CENTER:
    case AV_CHAN_WIDE_RIGHT:
    case AV_CHAN_TOP_FRONT_RIGHT:
    case AV_CHAN_TOP_BACK_RIGHT: right = M_SQRT1_2; break;
    case AV_CHAN_NONE:
    case AV_CHAN_UNUSED:
    case AV_CHAN_UNKNOWN:
        if (index % 2 == 0)
            left = 1.0;
        else
            right = 1.0;
        break;
    default: left = right = M_SQRT1_2; break;
    }
}

void build_mix(Stream& stream, int device_channels)
{
    const int in = stream.channels;
    const int out = std::min(device_channels, max_device_channels);
    for (auto& row : stream.mix)
        for (float& v : row)
            v = 0.0f;
    if (in == out) {
        for (int c = 0; c < in; ++c)
            stream.mix[c][c] = 1.0f;
        return;
    }
    if (in == 1) {
        // Mono sounds at full level on the front pair (or the one speaker).
        stream.mix[0][0] = 1.0f;
        if (out > 1)
            stream.mix[1][0] = 1.0f;
        return;
    }
    // Everything else folds down onto the front pair: sides and backs at -3 dB
    // on their own side, centres on both, the LFE left out. (libswresample's
    // own matrix builder is not usable here: it overruns its stack in the
    // FFmpeg we build against.)
    double left[max_stream_channels] = {};
    double right[max_stream_channels] = {};
    double sum_left = 0.0, sum_right = 0.0;
    for (int i = 0; i < in; ++i) {
        fold_weights(stream.format.layout, i, left[i], right[i]);
        sum_left += left[i];
        sum_right += right[i];
    }
    // No sum of full-scale inputs may clip.
    const double scale = 1.0 / std::max(1.0, std::max(sum_left, sum_right));
    for (int i = 0; i < in; ++i) {
        if (out == 1) {
            stream.mix[0][i] = float(0.5 * (left[i] + right[i]) * scale);
        } else {
            stream.mix[0][i] = float(left[i] * scale);
            stream.mix[1][i] = float(right[i] * scale);
        }
    }
}

Stream::~Stream()
{
    stop_decoding();
    av_channel_layout_uninit(&format.layout);
}

bool Stream::start_decoding(uint64_t from)
{
    stop_decoding();
    std::shared_ptr<Decoding> run;
    try {
        run = std::make_shared<Decoding>();
        run->ring.allocate(channels, ring_frames, history_frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    run->ring.reset(from);
    run->start_frame = from;
    run->file = file;
    if (av_channel_layout_copy(&run->layout, &format.layout) < 0)
        return false;
    run->channels = channels;
    run->device_rate = device_rate;
    std::memcpy(run->mix, mix, sizeof mix);
    run->space = SDL_CreateSemaphore(0);
    if (!run->space)
        return false;
    // The thread's own reference keeps the run alive after a stop.
    if (!run_detached([run] { run->run(); }))
        return false;
    decoding = std::move(run);
    return true;
}

bool Stream::end_at(uint64_t frame)
{
    stop_decoding();
    try {
        auto run = std::make_shared<Decoding>();
        run->ring.allocate(channels, ring_frames, history_frames);
        run->ring.reset(frame);
        run->channels = channels;
        std::memcpy(run->mix, mix, sizeof mix);
        run->ended.store(true, std::memory_order_release);
        decoding = std::move(run);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Stream::stop_decoding()
{
    if (!decoding)
        return;
    decoding->quit.store(true);
    SDL_SemPost(decoding->space);
    decoding.reset();
}

Decoding::~Decoding()
{
    if (space)
        SDL_DestroySemaphore(space);
    av_channel_layout_uninit(&layout);
}

void Decoding::push(const float* frames, uint64_t count)
{
    while (count > 0 && !quit.load(std::memory_order_relaxed)) {
        const uint64_t room = ring.writable();
        if (room == 0) {
            // Waits for the reader to take frames, or for a stop. A paused
            // channel's decoder sleeps here for as long as the pause lasts
            // (it woke 20 times a second with a 50 ms timeout).
            waiting.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (ring.writable() == 0)
                SDL_SemWait(space);
            waiting.store(false, std::memory_order_relaxed);
            continue;
        }
        const uint64_t n = std::min(room, count);
        ring.write(frames, n);
        frames += n * uint64_t(channels);
        count -= n;
    }
}

void Decoding::run()
{
    // The path no longer names a regular file (a FIFO, device or directory
    // was put in its place): the stream's file is gone from where the user
    // put it, so the run ends at once rather than play on from the old one.
    struct stat st {};
    if (::stat(file->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ended.store(true, std::memory_order_release);
        return;
    }
    Demuxer d;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (packet && frame && d.open(*file, &quit) == FMOD_OK) {
        Resampler resampler(layout, device_rate);
        std::vector<float> out;
        int bad = 0;
        auto sink = [this](const float* f, int count) { push(f, uint64_t(count)); };
        // Until a decoded frame reaches `until` (stream time base), its
        // samples before it are not played.
        const AVRational time_base = d.format->streams[d.stream]->time_base;
        bool trimming = start_frame > 0;
        const int64_t until = trimming ? seek_to(d, start_frame, device_rate) : 0;
        auto take_frames = [&] {
            while (!quit.load(std::memory_order_relaxed)) {
                const int r = avcodec_receive_frame(d.codec, frame);
                if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                    return;
                if (r < 0) {
                    // A frame the decoder could not make sense of: skip it.
                    ++bad;
                    return;
                }
                int64_t first = 0;
                if (trimming) {
                    const int64_t pts = frame->best_effort_timestamp;
                    if (pts != AV_NOPTS_VALUE && frame->sample_rate > 0)
                        first = av_rescale_q(until - pts, time_base, AVRational{1, frame->sample_rate});
                    if (first >= frame->nb_samples) {
                        av_frame_unref(frame);
                        bad = 0;
                        continue;
                    }
                    first = std::max<int64_t>(first, 0);
                    trimming = false;
                }
                const int64_t n = resampler.convert(frame, out, quit, sink, first);
                av_frame_unref(frame);
                if (n > 0) {
                    bad = 0;
                } else if (n < 0) {
                    ++bad;
                }
            }
        };
        while (!quit.load(std::memory_order_relaxed) && bad < max_bad_packets) {
            const int r = av_read_frame(d.format, packet);
            if (r == AVERROR(EAGAIN)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++bad;
                continue;
            }
            // The end, a read error, or a file cut short: all end the stream.
            if (r < 0)
                break;
            if (packet->stream_index == d.stream) {
                const int s = avcodec_send_packet(d.codec, packet);
                if (s < 0 && s != AVERROR(EAGAIN))
                    ++bad;
                take_frames();
            }
            av_packet_unref(packet);
        }
        if (!quit.load(std::memory_order_relaxed)) {
            avcodec_send_packet(d.codec, nullptr);
            take_frames();
            resampler.convert(nullptr, out, quit, sink);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    ended.store(true, std::memory_order_release);
}

}
