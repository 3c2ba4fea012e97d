#include "render/mp4writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// The audio may run this far ahead of the video (seconds): enough for the
// muxer to interleave in small runs, small enough to hold little in memory.
constexpr double audio_lead = 1.0;
constexpr int audio_bit_rate = 192000;

QString av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

struct Mp4Writer::Context {
    AVFormatContext* out = nullptr;
    AVStream* video_stream = nullptr;
    AVCodecContext* video = nullptr;
    AVPacket* video_packet = nullptr;

    AVFormatContext* in = nullptr;
    int in_stream = -1;
    AVStream* audio_stream = nullptr;
    bool copy_audio = false;
    AVCodecContext* decoder = nullptr;
    AVCodecContext* audio = nullptr;
    SwrContext* resample = nullptr;
    AVAudioFifo* fifo = nullptr;
    int64_t audio_samples = 0;

    ~Context()
    {
        av_packet_free(&video_packet);
        avcodec_free_context(&video);
        avcodec_free_context(&decoder);
        avcodec_free_context(&audio);
        swr_free(&resample);
        if (fifo)
            av_audio_fifo_free(fifo);
        avformat_close_input(&in);
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

Mp4Writer::Mp4Writer() : c_(new Context) {}

Mp4Writer::~Mp4Writer() { abandon(); }

QString Mp4Writer::error() const
{
    std::lock_guard<std::mutex> lock(error_mutex_);
    return error_;
}

void Mp4Writer::set_error(const QString& message)
{
    std::lock_guard<std::mutex> lock(error_mutex_);
    if (error_.isEmpty())
        error_ = message;
}

bool Mp4Writer::open(const QString& path, const QString& format, const QString& song, int width, int height, int fps, const char* preset)
{
    av_log_set_level(AV_LOG_ERROR);
    fps_ = fps;
    Context& c = *c_;
    const QByteArray song_name = song.toUtf8();
    int r = avformat_open_input(&c.in, song_name.constData(), nullptr, nullptr);
    if (r >= 0)
        r = avformat_find_stream_info(c.in, nullptr);
    if (r < 0) {
        set_error(QString("cannot read %1: %2").arg(song, av_text(r)));
        return false;
    }
    const AVCodec* in_codec = nullptr;
    c.in_stream = av_find_best_stream(c.in, AVMEDIA_TYPE_AUDIO, -1, -1, &in_codec, 0);
    if (c.in_stream < 0 || !in_codec) {
        set_error(QString("%1 has no audio stream we can decode").arg(song));
        return false;
    }
    AVStream* in_stream = c.in->streams[c.in_stream];
    if (c.in->duration > 0)
        song_duration_ = double(c.in->duration) / AV_TIME_BASE;
    else if (in_stream->duration > 0)
        song_duration_ = double(in_stream->duration) * av_q2d(in_stream->time_base);

    const QByteArray out_name = path.toUtf8();
    r = avformat_alloc_output_context2(&c.out, nullptr, format.toLatin1().constData(), out_name.constData());
    if (r < 0 || !c.out) {
        set_error(QString("cannot set up MP4 output: %1").arg(av_text(r)));
        return false;
    }
    const bool global_header = (c.out->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    // Video.
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264) {
        set_error("this FFmpeg has no libx264 encoder");
        return false;
    }
    c.video = avcodec_alloc_context3(x264);
    c.video->width = width;
    c.video->height = height;
    c.video->pix_fmt = AV_PIX_FMT_YUV420P;
    c.video->time_base = AVRational{1, fps};
    c.video->framerate = AVRational{fps, 1};
    c.video->colorspace = AVCOL_SPC_BT709;
    c.video->color_primaries = AVCOL_PRI_BT709;
    c.video->color_trc = AVCOL_TRC_BT709;
    c.video->color_range = AVCOL_RANGE_MPEG;
    if (global_header)
        c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(c.video->priv_data, "crf", "18", 0);
    // Measured on this picture (white, thin outlines) at 1920x1080: "veryfast"
    // encodes about three times faster than "medium" for files a fifth larger;
    // see default_preset for the faster ones.
    if (av_opt_set(c.video->priv_data, "preset", preset, 0) < 0) {
        set_error(QString("libx264 has no preset '%1'").arg(preset));
        return false;
    }
    // As many threads as libx264 sees fit for the cores (frame threads and
    // lookahead), as its command-line encoder does.
    c.video->thread_count = 0;
    r = avcodec_open2(c.video, x264, nullptr);
    if (r < 0) {
        set_error(QString("cannot start the H.264 encoder: %1").arg(av_text(r)));
        return false;
    }
    c.video_stream = avformat_new_stream(c.out, nullptr);
    c.video_stream->time_base = c.video->time_base;
    c.video_stream->avg_frame_rate = c.video->framerate;
    avcodec_parameters_from_context(c.video_stream->codecpar, c.video);

    c.video_packet = av_packet_alloc();
    if (!c.video_packet) {
        set_error("out of memory for a video packet");
        return false;
    }

    // Audio.
    c.audio_stream = avformat_new_stream(c.out, nullptr);
    c.copy_audio = in_stream->codecpar->codec_id == AV_CODEC_ID_AAC;
    if (c.copy_audio) {
        avcodec_parameters_copy(c.audio_stream->codecpar, in_stream->codecpar);
        c.audio_stream->codecpar->codec_tag = 0;
        c.audio_stream->time_base = in_stream->time_base;
    } else {
        c.decoder = avcodec_alloc_context3(in_codec);
        avcodec_parameters_to_context(c.decoder, in_stream->codecpar);
        r = avcodec_open2(c.decoder, in_codec, nullptr);
        if (r < 0) {
            set_error(QString("cannot decode %1: %2").arg(song, av_text(r)));
            return false;
        }
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) {
            set_error("this FFmpeg has no AAC encoder");
            return false;
        }
        c.audio = avcodec_alloc_context3(aac);
        int rate = c.decoder->sample_rate;
        bool supported = false;
        for (const int* s = aac->supported_samplerates; s && *s; ++s)
            supported = supported || *s == rate;
        if (!supported)
            rate = 48000;
        c.audio->sample_rate = rate;
        c.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c.audio->bit_rate = audio_bit_rate;
        c.audio->time_base = AVRational{1, rate};
        av_channel_layout_default(&c.audio->ch_layout, c.decoder->ch_layout.nb_channels == 1 ? 1 : 2);
        if (global_header)
            c.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        r = avcodec_open2(c.audio, aac, nullptr);
        if (r < 0) {
            set_error(QString("cannot start the AAC encoder: %1").arg(av_text(r)));
            return false;
        }
        c.audio_stream->time_base = c.audio->time_base;
        avcodec_parameters_from_context(c.audio_stream->codecpar, c.audio);
        c.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, c.audio->ch_layout.nb_channels, c.audio->frame_size * 4);
    }

    r = avio_open(&c.out->pb, out_name.constData(), AVIO_FLAG_WRITE);
    if (r < 0) {
        set_error(QString("cannot write %1: %2").arg(path, av_text(r)));
        return false;
    }
    AVDictionary* options = nullptr;
    if (format != "matroska")
        av_dict_set(&options, "movflags", "+faststart", 0);
    r = avformat_write_header(c.out, &options);
    av_dict_free(&options);
    if (r < 0) {
        set_error(QString("cannot write the MP4 header: %1").arg(av_text(r)));
        return false;
    }
    return true;
}

bool Mp4Writer::write_packet(void* p, int stream)
{
    AVPacket* packet = static_cast<AVPacket*>(p);
    packet->stream_index = stream;
    std::lock_guard<std::mutex> lock(mux_mutex_);
    const int r = av_interleaved_write_frame(c_->out, packet);
    if (r < 0) {
        set_error(QString("cannot write the video file: %1").arg(av_text(r)));
        return false;
    }
    return true;
}

bool Mp4Writer::drain_video(bool flush)
{
    Context& c = *c_;
    for (;;) {
        const int r = avcodec_receive_packet(c.video, c.video_packet);
        if (r == AVERROR(EAGAIN) || (flush && r == AVERROR_EOF))
            return true;
        if (r < 0) {
            set_error(QString("H.264 encoding failed: %1").arg(av_text(r)));
            return false;
        }
        av_packet_rescale_ts(c.video_packet, c.video->time_base, c.video_stream->time_base);
        if (!write_packet(c.video_packet, c.video_stream->index))
            return false;
    }
}

void Mp4Writer::FrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }

bool Mp4Writer::write_video(VideoFrame picture, long long index)
{
    const auto start = std::chrono::steady_clock::now();
    Context& c = *c_;
    picture->pts = index;
    const int r = avcodec_send_frame(c.video, picture.get());
    if (r < 0)
        set_error(QString("H.264 encoding failed: %1").arg(av_text(r)));
    const bool ok = r >= 0 && drain_video(false);
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        video_time_ = double(index + 1) / fps_;
    }
    pace_.notify_all();
    video_seconds_ += seconds_since(start);
    return ok && error().isEmpty();
}

void Mp4Writer::start_audio()
{
    audio_thread_ = std::thread([this] { audio_loop(); });
}

void Mp4Writer::audio_loop()
{
    const auto start = std::chrono::steady_clock::now();
    double waited = 0.0;
    Context& c = *c_;
    AVPacket* in_packet = av_packet_alloc();
    AVPacket* out_packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    AVFrame* chunk = av_frame_alloc();
    AVStream* in_stream = c.in->streams[c.in_stream];
    const int64_t in_start = in_stream->start_time == AV_NOPTS_VALUE ? 0 : in_stream->start_time;
    bool ok = in_packet && out_packet && decoded && chunk;

    // Waits until the video has caught up with `seconds` of audio.
    auto pace = [&](double seconds) {
        const auto wait_start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(pace_mutex_);
        pace_.wait(lock, [&] { return stop_audio_ || video_done_ || video_time_ + audio_lead >= seconds; });
        waited += seconds_since(wait_start);
    };

    auto encode = [&](AVFrame* frame) {
        if (avcodec_send_frame(c.audio, frame) < 0) {
            set_error("AAC encoding failed");
            return false;
        }
        for (;;) {
            const int r = avcodec_receive_packet(c.audio, out_packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0) {
                set_error("AAC encoding failed");
                return false;
            }
            pace(double(out_packet->pts) * av_q2d(c.audio->time_base));
            av_packet_rescale_ts(out_packet, c.audio->time_base, c.audio_stream->time_base);
            if (!write_packet(out_packet, c.audio_stream->index))
                return false;
        }
    };

    // Hands whole encoder frames from the fifo to the encoder; at the end
    // also the last, shorter one.
    auto encode_fifo = [&](bool last) {
        const int size = c.audio->frame_size;
        while (av_audio_fifo_size(c.fifo) >= size || (last && av_audio_fifo_size(c.fifo) > 0)) {
            av_frame_unref(chunk);
            chunk->nb_samples = std::min(size, av_audio_fifo_size(c.fifo));
            chunk->format = c.audio->sample_fmt;
            chunk->sample_rate = c.audio->sample_rate;
            av_channel_layout_copy(&chunk->ch_layout, &c.audio->ch_layout);
            if (av_frame_get_buffer(chunk, 0) < 0)
                return false;
            av_audio_fifo_read(c.fifo, reinterpret_cast<void**>(chunk->data), chunk->nb_samples);
            chunk->pts = c.audio_samples;
            c.audio_samples += chunk->nb_samples;
            if (!encode(chunk))
                return false;
        }
        return true;
    };

    auto convert = [&](const AVFrame* frame) {
        if (!c.resample) {
            AVChannelLayout in{};
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, frame->ch_layout.nb_channels);
            else
                av_channel_layout_copy(&in, &frame->ch_layout);
            const int r = swr_alloc_set_opts2(&c.resample, &c.audio->ch_layout, c.audio->sample_fmt,
                                              c.audio->sample_rate, &in, AVSampleFormat(frame->format),
                                              frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            if (r < 0 || swr_init(c.resample) < 0) {
                set_error("cannot convert the song's audio for AAC");
                return false;
            }
        }
        const int room = swr_get_out_samples(c.resample, frame ? frame->nb_samples : 0) + 32;
        uint8_t** planes = nullptr;
        if (av_samples_alloc_array_and_samples(&planes, nullptr, c.audio->ch_layout.nb_channels, room,
                                               c.audio->sample_fmt, 0)
            < 0)
            return false;
        const int n = swr_convert(c.resample, planes, room, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                  frame ? frame->nb_samples : 0);
        if (n > 0)
            av_audio_fifo_write(c.fifo, reinterpret_cast<void**>(planes), n);
        av_freep(&planes[0]);
        av_freep(&planes);
        return n >= 0 && encode_fifo(false);
    };

    auto receive = [&] {
        for (;;) {
            const int r = avcodec_receive_frame(c.decoder, decoded);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return true; // a damaged frame: skip it, as playback does
            const bool converted = convert(decoded);
            av_frame_unref(decoded);
            if (!converted)
                return false;
        }
    };

    while (ok && !stop_audio_) {
        const int r = av_read_frame(c.in, in_packet);
        if (r < 0)
            break;
        if (in_packet->stream_index != c.in_stream) {
            av_packet_unref(in_packet);
            continue;
        }
        if (c.copy_audio) {
            if (in_packet->pts != AV_NOPTS_VALUE)
                in_packet->pts -= in_start;
            if (in_packet->dts != AV_NOPTS_VALUE)
                in_packet->dts -= in_start;
            pace(double(in_packet->pts) * av_q2d(in_stream->time_base));
            av_packet_rescale_ts(in_packet, in_stream->time_base, c.audio_stream->time_base);
            in_packet->pos = -1;
            ok = write_packet(in_packet, c.audio_stream->index);
        } else {
            if (avcodec_send_packet(c.decoder, in_packet) >= 0)
                ok = receive();
        }
        av_packet_unref(in_packet);
    }
    if (ok && !stop_audio_ && !c.copy_audio) {
        avcodec_send_packet(c.decoder, nullptr);
        ok = receive() && c.resample && convert(nullptr) && encode_fifo(true) && encode(nullptr);
        if (!c.resample)
            ok = true; // no audio frame at all: an empty audio track
    }
    av_packet_free(&in_packet);
    av_packet_free(&out_packet);
    av_frame_free(&decoded);
    av_frame_free(&chunk);
    audio_seconds_ = seconds_since(start) - waited;
}

bool Mp4Writer::finish()
{
    Context& c = *c_;
    const auto start = std::chrono::steady_clock::now();
    bool ok = avcodec_send_frame(c.video, nullptr) >= 0 && drain_video(true);
    video_seconds_ += seconds_since(start);
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        video_done_ = true;
    }
    pace_.notify_all();
    if (audio_thread_.joinable())
        audio_thread_.join();
    if (!error().isEmpty())
        return false;
    const int r = av_write_trailer(c.out);
    if (r < 0) {
        set_error(QString("cannot finish the video file: %1").arg(av_text(r)));
        ok = false;
    }
    const int closed = avio_closep(&c.out->pb);
    if (closed < 0) {
        set_error(QString("cannot finish the video file: %1").arg(av_text(closed)));
        ok = false;
    }
    return ok && error().isEmpty();
}

void Mp4Writer::abandon()
{
    stop_audio_ = true;
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        video_done_ = true;
    }
    pace_.notify_all();
    if (audio_thread_.joinable())
        audio_thread_.join();
}

FrameConverter::FrameConverter(int width, int height, int threads)
{
    source_ = av_frame_alloc();
    scale_ = sws_alloc_context();
    if (!source_ || !scale_) {
        sws_freeContext(std::exchange(scale_, nullptr));
        return;
    }
    av_opt_set_int(scale_, "srcw", width, 0);
    av_opt_set_int(scale_, "srch", height, 0);
    av_opt_set_int(scale_, "src_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(scale_, "dstw", width, 0);
    av_opt_set_int(scale_, "dsth", height, 0);
    av_opt_set_int(scale_, "dst_format", AV_PIX_FMT_YUV420P, 0);
    // Measured at 1920x1080 on one thread: 5.4 ms a picture with the fast
    // bilinear filter, 6.2 ms with the bilinear one; at equal sizes both
    // only halve the chroma, by averaging neighbours.
    av_opt_set_int(scale_, "sws_flags", SWS_FAST_BILINEAR, 0);
    av_opt_set_int(scale_, "threads", std::max(1, threads), 0);
    if (sws_init_context(scale_, nullptr, nullptr) < 0) {
        sws_freeContext(std::exchange(scale_, nullptr));
        return;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scale_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(scale_);
    av_frame_free(&source_);
}

Mp4Writer::VideoFrame FrameConverter::convert(const QImage& image)
{
    const auto start = std::chrono::steady_clock::now();
    Mp4Writer::VideoFrame picture(av_frame_alloc());
    bool ok = picture != nullptr && scale_ != nullptr;
    if (ok) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = image.width();
        picture->height = image.height();
        ok = av_frame_get_buffer(picture.get(), 0) >= 0;
    }
    if (ok) {
        source_->format = AV_PIX_FMT_RGB32;
        source_->width = image.width();
        source_->height = image.height();
        source_->data[0] = const_cast<uint8_t*>(image.constBits());
        source_->linesize[0] = int(image.bytesPerLine());
        // A reference to the image's pixels, freed by no one, so that the
        // conversion takes them as they are instead of copying them first.
        source_->buf[0] = av_buffer_create(source_->data[0], size_t(image.sizeInBytes()), [](void*, uint8_t*) {},
                                           nullptr, AV_BUFFER_FLAG_READONLY);
        ok = source_->buf[0] && sws_scale_frame(scale_, picture.get(), source_) >= 0;
        av_frame_unref(source_);
    }
    seconds_ += seconds_since(start);
    if (!ok)
        return nullptr;
    return picture;
}
