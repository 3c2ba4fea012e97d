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

struct Demuxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;

    ~Demuxer()
    {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    FMOD_RESULT open(const char* path)
    {
        const int r = avformat_open_input(&format, path, nullptr, nullptr);
        if (r == AVERROR(EACCES) || r == AVERROR(EPERM))
            return FMOD_ERR_FILE_ACCESS;
        if (r == AVERROR(ENOENT))
            return FMOD_ERR_FILE_NOTFOUND;
        if (r < 0)
            return FMOD_ERR_FORMAT;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return FMOD_ERR_FORMAT;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream == AVERROR_STREAM_NOT_FOUND)
            return FMOD_ERR_NO_AUDIO_STREAM;
        if (stream < 0 || !decoder)
            return FMOD_ERR_DECODER;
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

class Resampler {
public:
    Resampler(const AVChannelLayout& out_layout, int out_rate) : out_layout_(out_layout), out_rate_(out_rate) {}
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
        if (frame && !matches(frame) && configure(frame) < 0)
            return -1;
        if (!swr_)
            return 0;
        int64_t delivered = 0;
        if (!frame) {
            for (int n; !quit.load(std::memory_order_relaxed) && (n = run(nullptr, 0, out)) > 0; delivered += n)
                sink(out.data(), n);
            return delivered;
        }
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format)) != 0;
        const int channels = frame->ch_layout.nb_channels;
        const int sample_bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        if (channels <= 0 || sample_bytes <= 0)
            return -1;
        planes_.resize(planar ? size_t(channels) : 1);
        // Input samples whose output fits one piece; at least one.
        const int64_t step = std::max<int64_t>(1, int64_t(piece_frames) * in_rate_ / out_rate_);
        for (int64_t at = first; at < frame->nb_samples && !quit.load(std::memory_order_relaxed);) {
            const int count = int(std::min<int64_t>(step, frame->nb_samples - at));
            for (size_t p = 0; p < planes_.size(); ++p)
                planes_[p] = frame->extended_data[p] + at * sample_bytes * (planar ? 1 : channels);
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

private:
    static constexpr int piece_frames = 8192;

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
    // held 18 dB above full scale, where nothing real goes.
    static void sanitise(float* samples, size_t count)
    {
        constexpr float limit = 8.0f;
        for (size_t i = 0; i < count; ++i) {
            const float v = samples[i];
            if (!(std::fabs(v) <= limit))
                samples[i] = std::isnan(v) ? 0.0f : std::copysign(limit, v);
        }
    }

    bool matches(const AVFrame* frame) const
    {
        return swr_ && frame->format == in_format_ && frame->sample_rate == in_rate_
            && av_channel_layout_compare(&frame->ch_layout, &in_layout_) == 0;
    }

    int configure(const AVFrame* frame)
    {
        swr_free(&swr_);
        av_channel_layout_uninit(&in_layout_);
        AVChannelLayout in{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        if (frame->sample_rate <= 0) {
            av_channel_layout_uninit(&in);
            return -1;
        }
        int r = swr_alloc_set_opts2(&swr_, &out_layout_, AV_SAMPLE_FMT_FLT, out_rate_, &in,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        if (r >= 0)
            r = swr_init(swr_);
        av_channel_layout_uninit(&in);
        if (r < 0) {
            swr_free(&swr_);
            return r;
        }
        av_channel_layout_copy(&in_layout_, &frame->ch_layout);
        in_format_ = frame->format;
        in_rate_ = frame->sample_rate;
        return 0;
    }

    AVChannelLayout out_layout_;
    int out_rate_;
    SwrContext* swr_ = nullptr;
    AVChannelLayout in_layout_{};
    int in_format_ = -1;
    int in_rate_ = 0;
    std::vector<const uint8_t*> planes_;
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
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

}

FMOD_RESULT probe_file(const char* path, StreamFormat& format)
{
    quiet_ffmpeg();
    struct stat st {};
    if (stat(path, &st) != 0)
        return errno == EACCES ? FMOD_ERR_FILE_ACCESS : FMOD_ERR_FILE_NOTFOUND;
    if (!S_ISREG(st.st_mode))
        return FMOD_ERR_FILE_NOT_REGULAR;
    if (st.st_size == 0)
        return FMOD_ERR_FILE_EMPTY;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FMOD_ERR_FILE_ACCESS;
    ::close(fd);

    Demuxer d;
    FMOD_RESULT r = d.open(path);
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
    if (decoded) {
        const AVChannelLayout& layout = frame->ch_layout.nb_channels > 0 ? frame->ch_layout : d.codec->ch_layout;
        const int channels = layout.nb_channels;
        if (channels > max_stream_channels)
            av_channel_layout_from_mask(&format.layout, AV_CH_LAYOUT_7POINT1);
        else if (layout.order == AV_CHANNEL_ORDER_UNSPEC || channels <= 0)
            av_channel_layout_default(&format.layout, channels > 0 ? channels : 1);
        else if (av_channel_layout_copy(&format.layout, &layout) < 0)
            decoded = false;
        format.source_rate = frame->sample_rate;
        format.duration = d.format->duration > 0 ? double(d.format->duration) / AV_TIME_BASE : 0.0;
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
        if (format.source_rate <= 0)
            decoded = false;
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return decoded ? FMOD_OK : FMOD_ERR_FORMAT;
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
    for (int i = 0; i < in; ++i) {
        switch (av_channel_layout_channel_from_index(&stream.format.layout, unsigned(i))) {
        case AV_CHAN_FRONT_LEFT: left[i] = 1.0; break;
        case AV_CHAN_FRONT_RIGHT: right[i] = 1.0; break;
        case AV_CHAN_LOW_FREQUENCY: break;
        case AV_CHAN_BACK_LEFT:
        case AV_CHAN_SIDE_LEFT:
        case AV_CHAN_FRONT_LEFT_OF_CENTER:
        case AV_CHAN_WIDE_LEFT: left[i] = M_SQRT1_2; break;
        case AV_CHAN_BACK_RIGHT:
        case AV_CHAN_SIDE_RIGHT:
        case AV_CHAN_FRONT_RIGHT_OF_CENTER:
        case AV_CHAN_WIDE_RIGHT: right[i] = M_SQRT1_2; break;
        default: left[i] = right[i] = M_SQRT1_2; break;
        }
    }
    double sum_left = 0.0, sum_right = 0.0;
    for (int i = 0; i < in; ++i) {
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
    if (space)
        SDL_DestroySemaphore(space);
    av_channel_layout_uninit(&format.layout);
}

bool Stream::start_decoding(uint64_t from)
{
    stop_decoding();
    ring.reset(from);
    start_frame = from;
    quit.store(false);
    ended.store(false);
    waiting.store(false);
    while (space && SDL_SemTryWait(space) == 0) {
    }
    try {
        decoder = std::thread([this] { decode(); });
    } catch (...) {
        ended.store(true);
        return false;
    }
    return true;
}

void Stream::stop_decoding()
{
    quit.store(true);
    if (space)
        SDL_SemPost(space);
    if (decoder.joinable())
        decoder.join();
}

void Stream::push(const float* frames, uint64_t count)
{
    while (count > 0 && !quit.load(std::memory_order_relaxed)) {
        const uint64_t room = ring.writable();
        if (room == 0) {
            // Wait for the callback to take frames; the timeout only guards
            // against a device that stopped calling back.
            waiting.store(true);
            if (ring.writable() == 0)
                SDL_SemWaitTimeout(space, 50);
            waiting.store(false);
            continue;
        }
        const uint64_t n = std::min(room, count);
        ring.write(frames, n);
        frames += n * uint64_t(channels);
        count -= n;
    }
}

void Stream::decode()
{
    Demuxer d;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (packet && frame && d.open(path.c_str()) == FMOD_OK) {
        Resampler resampler(format.layout, device_rate);
        std::vector<float> out;
        int bad = 0;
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
                const int64_t n = resampler.convert(
                    frame, out, quit, [this](const float* f, int count) { push(f, uint64_t(count)); }, first);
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
            resampler.convert(nullptr, out, quit, [this](const float* f, int count) { push(f, uint64_t(count)); });
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    ended.store(true, std::memory_order_release);
}

}
