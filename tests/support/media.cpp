/*
 * Reads media files with FFmpeg so tests can check what a file holds: decoded video as RGB32
 * images, audio as mono floats, the container's duration, raw audio packets, or whether video and
 * audio are both present. open_input owns the format context through Input, whose deleter closes
 * it. decode_stream runs the send/receive decode loop and hands each frame to a callback.
 * decode_video and decode_audio keep a scaler or resampler across those callbacks, created on the
 * first frame and freed once decoding ends. The other helpers each open the file again on their
 * own.
 */
#include "support/media.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "app/songpath.h"

namespace testmedia {

Input open_input(const QString& path)
{
    AVFormatContext* in = nullptr;
    // The text is turned back into the path's bytes before FFmpeg sees it; a failed open leaves
    // the context null, so null is returned.
    if (avformat_open_input(&in, argument_to_path(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    // Probing fills in codec parameters and duration that headers alone may lack; its result is
    // not checked.
    avformat_find_stream_info(in, nullptr);
    return Input(in);
}

void decode_stream(const QString& path, AVMediaType type, const std::function<void(AVFrame*)>& take,
                   QString* codec_name)
{
    const Input in = open_input(path);
    if (!in)
        return;
    const AVCodec* codec = nullptr;
    // Also picks the decoder for that stream; a negative index means the file has no such stream,
    // and nothing is handed on.
    const int stream = av_find_best_stream(in.get(), type, -1, -1, &codec, 0);
    if (stream < 0)
        return;
    if (codec_name)
        *codec_name = codec->name;
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(dec, in->streams[stream]->codecpar);
    avcodec_open2(dec, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready until it asks for more input; the same AVFrame is
    // reused each time, so take must copy what it keeps.
    auto drain = [&] {
        while (avcodec_receive_frame(dec, frame) >= 0)
            take(frame);
    };
    while (av_read_frame(in.get(), packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(dec, packet) >= 0)
            drain();
        av_packet_unref(packet);
    }
    // A null packet puts the decoder into draining mode, so frames it still holds come out in this
    // last drain.
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&dec);
}

std::vector<QImage> decode_video(const QString& path)
{
    std::vector<QImage> frames;
    SwsContext* sws = nullptr;
    decode_stream(path, AVMEDIA_TYPE_VIDEO, [&](AVFrame* frame) {
        QImage image(frame->width, frame->height, QImage::Format_RGB32);
        // The cached context is rebuilt only when a frame's size or pixel format changes.
        sws = sws_getCachedContext(sws, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                   frame->height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
        uint8_t* dst[1] = {image.bits()};
        const int stride[1] = {int(image.bytesPerLine())};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
        frames.push_back(image);
    });
    sws_freeContext(sws);
    return frames;
}

std::vector<float> decode_audio(const QString& path, int rate, QString* codec_name)
{
    std::vector<float> out;
    SwrContext* swr = nullptr;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    decode_stream(
        path, AVMEDIA_TYPE_AUDIO,
        [&](AVFrame* frame) {
            if (!swr) {
                swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_FLT, rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
                swr_init(swr);
            }
            // Room for twice the frame's samples plus 64 (mono, so one float per frame); whatever
            // does not fit stays buffered in the resampler.
            std::vector<float> part(size_t(frame->nb_samples) * 2 + 64);
            uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(part.data())};
            const int n = swr_convert(swr, dst, int(part.size()), const_cast<const uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
            // A negative count from swr_convert is an error and adds nothing.
            out.insert(out.end(), part.begin(), part.begin() + std::max(n, 0));
        },
        codec_name);
    swr_free(&swr);
    return out;
}

double container_duration(const QString& path)
{
    const Input in = open_input(path);
    // Duration is in AV_TIME_BASE units: 2 500 000 reads as 2.5 s.
    return in ? double(in->duration) / AV_TIME_BASE : -1.0;
}

std::vector<QByteArray> audio_packets(const QString& path)
{
    std::vector<QByteArray> packets;
    const Input in = open_input(path);
    if (!in)
        return packets;
    // With no audio stream the index is negative, and no packet matches it, so the list stays
    // empty.
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.get(), packet) >= 0) {
        if (packet->stream_index == stream)
            packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return packets;
}

bool is_video(const QString& path)
{
    const Input in = open_input(path);
    // True only when both a video and an audio stream are found.
    return in && av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) >= 0
           && av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
}

}
