/*
 * Wraps one FFmpeg AAC encoder context and one reused packet. open() allocates both and configures
 * planar float at the given rate and channels and 192 kb/s. encode() sends a frame and drains
 * every packet it yields into the sink. Only the first error message is kept.
 */
#include "render/aacencoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "render/avtext.h"

AacEncoder::~AacEncoder()
{
    // Both free calls accept null, so an encoder whose open() failed part way can still be
    // destroyed.
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

bool AacEncoder::fail(const QString& message)
{
    // A later failure caused by the first one does not hide the first one's message.
    if (error_.isEmpty())
        error_ = message;
    return false;
}

bool AacEncoder::open(int rate, int channels, bool global_header)
{
    packet_ = av_packet_alloc();
    if (!packet_)
        return fail("out of memory for the audio's packets");
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail("this FFmpeg has no AAC encoder");
    context_ = avcodec_alloc_context3(aac);
    if (!context_)
        return fail("out of memory for the AAC encoder");
    context_->sample_rate = rate;
    context_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context_->bit_rate = bit_rate;
    // One tick per sample, so pts count samples: at 44100 Hz a tick is 1/44100 s.
    context_->time_base = AVRational{1, rate};
    av_channel_layout_default(&context_->ch_layout, channels);
    if (global_header)
        context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(context_, aac, nullptr);
    if (r < 0)
        return fail(QString("cannot start the AAC encoder: %1").arg(av_text(r)));
    return true;
}

bool AacEncoder::encode(const AVFrame* frame, const Sink& sink)
{
    int r = avcodec_send_frame(context_, frame);
    if (r < 0)
        return fail(QString("AAC encoding failed: %1").arg(av_text(r)));
    for (;;) {
        r = avcodec_receive_packet(context_, packet_);
        // EAGAIN means the encoder wants more input; EOF means it is drained after a null frame.
        // Both end the call normally.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return fail(QString("AAC encoding failed: %1").arg(av_text(r)));
        const bool taken = sink(packet_);
        // The packet is reused on the next receive, so the sink has to take whatever it keeps
        // before it returns.
        av_packet_unref(packet_);
        if (!taken)
            return false;
    }
}
