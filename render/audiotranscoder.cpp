/*
 * Turns a song's compressed audio packets into encoder-sized frames. Each decoded frame is
 * resampled to the encoder's rate, layout and format and pushed into a FIFO. The FIFO is then read
 * out in chunks of frame_size samples, stamped with a running sample count. transcode() and
 * finish() route those chunks through encoding_to() to the AAC encoder. The resampler is built
 * from the first decoded frame, so a null resampler_ means no frame has decoded yet.
 * finish_decoding() flushes the decoder, then the resampler, then the FIFO.
 */
#include "render/audiotranscoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

#include "render/avtext.h"

#include <algorithm>

AudioTranscoder::~AudioTranscoder()
{
    // Each call frees whatever open() got as far as allocating.
    av_frame_free(&chunk_);
    av_frame_free(&decoded_);
    if (fifo_)
        av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    avcodec_free_context(&decoder_);
}

bool AudioTranscoder::fail(const QString& message)
{
    if (error_.isEmpty())
        error_ = message;
    return false;
}

bool AudioTranscoder::open(const AVStream* in, bool global_header)
{
    decoded_ = av_frame_alloc();
    chunk_ = av_frame_alloc();
    if (!decoded_ || !chunk_)
        return fail("out of memory for the audio's frames");
    // The order is required. The encoder takes the decoder's rate and channel count, and the FIFO
    // takes the encoder's format and frame size. A failure stops the chain at that step.
    return open_decoder(in) && open_encoder(global_header) && open_fifo();
}

bool AudioTranscoder::open_decoder(const AVStream* in)
{
    const AVCodec* codec = avcodec_find_decoder(in->codecpar->codec_id);
    if (!codec)
        return fail("the song's audio has no decoder in this FFmpeg");
    decoder_ = avcodec_alloc_context3(codec);
    if (!decoder_)
        return fail("out of memory for the audio decoder");
    int r = avcodec_parameters_to_context(decoder_, in->codecpar);
    if (r >= 0)
        r = avcodec_open2(decoder_, codec, nullptr);
    if (r < 0)
        return fail(QString("cannot decode the song's audio: %1").arg(av_text(r)));
    return true;
}

bool AudioTranscoder::open_encoder(bool global_header)
{
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac)
        return fail("this FFmpeg has no AAC encoder");
    // The song's rate when AAC has it, else 48 kHz; mono stays mono.
    int rate = decoder_->sample_rate;
    bool supported = false;
    // The list ends in 0. A null list leaves supported false, so the rate becomes 48000.
    for (const int* s = aac->supported_samplerates; s && *s; ++s)
        supported = supported || *s == rate;
    if (!supported)
        rate = 48000;
    // More than two channels (5.1, for example) become stereo through the resampler. The encoder's
    // error message is copied into this transcoder's.
    return encoder_.open(rate, decoder_->ch_layout.nb_channels == 1 ? 1 : 2, global_header) || fail(encoder_.error());
}

bool AudioTranscoder::open_fifo()
{
    const AVCodecContext* e = encoder();
    // Starts with room for four frames. av_audio_fifo_write enlarges the FIFO when a write needs
    // more.
    fifo_ = av_audio_fifo_alloc(e->sample_fmt, e->ch_layout.nb_channels, e->frame_size * 4);
    return fifo_ || fail("out of memory for the audio FIFO");
}

// Made from the first decoded frame: a song's channel layout or format may
// be known only then.
bool AudioTranscoder::open_resampler(const AVFrame* decoded)
{
    AVChannelLayout in{};
    // A layout that gives only a channel count gets the default layout for that count, so the
    // resampler has a known channel order to map from.
    int r = decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC
                ? (av_channel_layout_default(&in, decoded->ch_layout.nb_channels), 0)
                : av_channel_layout_copy(&in, &decoded->ch_layout);
    const AVCodecContext* e = encoder();
    // (FFmpeg 5.1 takes the layouts without const; it only reads them.)
    if (r >= 0)
        r = swr_alloc_set_opts2(&resampler_, const_cast<AVChannelLayout*>(&e->ch_layout), e->sample_fmt, e->sample_rate,
                                &in, AVSampleFormat(decoded->format), decoded->sample_rate, 0, nullptr);
    // The local copy is released on every path, whether or not the allocation succeeded.
    av_channel_layout_uninit(&in);
    if (r >= 0)
        r = swr_init(resampler_);
    if (r < 0)
        return fail(QString("cannot convert the song's audio for AAC: %1").arg(av_text(r)));
    return true;
}

AudioTranscoder::FrameSink AudioTranscoder::encoding_to(const Sink& sink)
{
    // The lambda holds `sink` by reference, so it must not outlive the call that made it.
    // transcode() and finish() use it only within their own call.
    return [this, &sink](AVFrame* frame) { return encoder_.encode(frame, sink) || fail(encoder_.error()); };
}

bool AudioTranscoder::transcode(const AVPacket* packet, const Sink& sink)
{
    return decode(packet, encoding_to(sink));
}

bool AudioTranscoder::finish(const Sink& sink)
{
    const FrameSink encode = encoding_to(sink);
    // With no resampler, no frame was ever decoded and the encoder was never fed, so it is not
    // flushed. Otherwise the null frame drains the encoder's delay.
    return finish_decoding(encode) && (!resampler_ || encode(nullptr));
}

bool AudioTranscoder::decode(const AVPacket* packet, const FrameSink& frames)
{
    if (avcodec_send_packet(decoder_, packet) < 0)
        return true; // a damaged packet: skip it
    return receive_decoded(frames);
}

bool AudioTranscoder::receive_decoded(const FrameSink& frames)
{
    for (;;) {
        const int r = avcodec_receive_frame(decoder_, decoded_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return true; // a damaged frame: skip it, as playback does
        // The first decoded frame builds the resampler. Every frame then passes through the FIFO
        // and goes out as whole frames before the next receive reuses decoded_.
        const bool ok =
            (resampler_ || open_resampler(decoded_)) && convert_and_store(decoded_) && frames_from_fifo(false, frames);
        av_frame_unref(decoded_);
        if (!ok)
            return false;
    }
}

bool AudioTranscoder::convert_and_store(const AVFrame* decoded)
{
    const int in_samples = decoded ? decoded->nb_samples : 0;
    // swr_get_out_samples estimates the output for this input plus what the resampler holds back;
    // 32 extra samples give some margin. For example, 1024 samples going from 44100 Hz to 48000 Hz
    // come to about 1115 out.
    const int room = swr_get_out_samples(resampler_, in_samples) + 32;
    uint8_t** planes = nullptr;
    if (av_samples_alloc_array_and_samples(&planes, nullptr, encoder()->ch_layout.nb_channels, room,
                                           encoder()->sample_fmt, 0)
        < 0)
        return fail("out of memory for the converted audio");
    const int n = swr_convert(resampler_, planes, room,
                              decoded ? const_cast<const uint8_t**>(decoded->extended_data) : nullptr, in_samples);
    // n of 0 (the resampler still filling, or nothing left) writes nothing and counts as stored.
    const bool stored = n <= 0 || av_audio_fifo_write(fifo_, reinterpret_cast<void**>(planes), n) == n;
    // Frees the sample buffer first and then the array of plane pointers, also when the conversion
    // failed.
    av_freep(&planes[0]);
    av_freep(&planes);
    if (n < 0)
        return fail(QString("cannot convert the song's audio for AAC: %1").arg(av_text(n)));
    return stored || fail("out of memory for the audio FIFO");
}

bool AudioTranscoder::frames_from_fifo(bool last, const FrameSink& frames)
{
    const AVCodecContext* e = encoder();
    const int size = e->frame_size;
    // Without `last`, a remainder shorter than a frame waits for the next packet. For example,
    // with frame_size 1024 and 2500 samples stored, two frames go out and 452 samples stay until
    // `last`.
    while (av_audio_fifo_size(fifo_) >= size || (last && av_audio_fifo_size(fifo_) > 0)) {
        // Drops the previous chunk's buffer and layout so that av_frame_get_buffer can allocate
        // afresh for this size.
        av_frame_unref(chunk_);
        chunk_->nb_samples = std::min(size, av_audio_fifo_size(fifo_));
        chunk_->format = e->sample_fmt;
        chunk_->sample_rate = e->sample_rate;
        if (av_channel_layout_copy(&chunk_->ch_layout, &e->ch_layout) < 0 || av_frame_get_buffer(chunk_, 0) < 0)
            return fail("out of memory for an audio frame");
        if (av_audio_fifo_read(fifo_, reinterpret_cast<void**>(chunk_->data), chunk_->nb_samples) < chunk_->nb_samples)
            return fail("cannot read the audio FIFO");
        // pts counts samples from the song's start, to match the encoder's 1/rate time base: 0,
        // 1024, 2048 and so on with 1024-sample frames.
        chunk_->pts = samples_;
        samples_ += chunk_->nb_samples;
        if (!frames(chunk_))
            return false;
    }
    return true;
}

bool AudioTranscoder::finish_decoding(const FrameSink& frames)
{
    // A null packet puts the decoder into draining, so receive_decoded collects its buffered
    // frames and stops at EOF.
    avcodec_send_packet(decoder_, nullptr);
    if (!receive_decoded(frames))
        return false;
    if (!resampler_)
        return true; // no audio frame at all: an empty audio track
    // Null input flushes the samples the resampler holds into the FIFO. The FIFO then empties
    // fully, ending with a shorter last frame.
    return convert_and_store(nullptr) && frames_from_fifo(true, frames);
}
