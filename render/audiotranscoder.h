#ifndef VELORA_RENDER_AUDIOTRANSCODER_H
#define VELORA_RENDER_AUDIOTRANSCODER_H

#include <QString>

#include <functional>

#include "render/aacencoder.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

// A song's audio stream made AAC: decoded, resampled into the encoder's
// format, gathered into whole encoder frames in a FIFO and encoded, in the
// steps of FFmpeg's doc/examples/transcode_aac.c. The frames can go to other
// encoders instead (decode()). One thread at a time (the writer's audio
// thread).
class AudioTranscoder
{
public:
    using Sink = AacEncoder::Sink;
    // Gets each whole encoder frame (the last may be shorter), its pts the
    // index of its first sample from the song's start; false stops.
    using FrameSink = std::function<bool(AVFrame*)>;

    AudioTranscoder() = default;
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // Opens the decoder for `in` and the AAC encoder; `global_header` when
    // the container keeps the codec's header apart. False with error() set.
    bool open(const AVStream* in, bool global_header);
    // The encoder, for the output stream's parameters; valid after open().
    const AVCodecContext* encoder() const { return encoder_.context(); }

    // Decodes one packet of the song and encodes every whole frame it
    // completes. A packet or frame that does not decode is skipped, as
    // playback skips it.
    bool transcode(const AVPacket* packet, const Sink& sink);
    // Drains the decoder and the resampler, encodes the last, shorter frame
    // and the encoder's delay.
    bool finish(const Sink& sink);

    // As transcode() and finish(), handing on the frames unencoded.
    bool decode(const AVPacket* packet, const FrameSink& frames);
    bool finish_decoding(const FrameSink& frames);

    const QString& error() const { return error_; }

private:
    bool open_decoder(const AVStream* in);
    bool open_encoder(bool global_header);
    bool open_fifo();
    bool open_resampler(const AVFrame* decoded);
    bool receive_decoded(const FrameSink& frames);
    // Hands each frame to this transcoder's own encoder, its packets to `sink`.
    FrameSink encoding_to(const Sink& sink);
    // Converts `decoded` (null: the resampler's remainder) into the FIFO.
    bool convert_and_store(const AVFrame* decoded);
    // Hands on the FIFO's whole frames; with `last`, also a shorter rest.
    bool frames_from_fifo(bool last, const FrameSink& frames);
    bool fail(const QString& message);

    AVCodecContext* decoder_ = nullptr;
    AacEncoder encoder_;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* chunk_ = nullptr;
    long long samples_ = 0; // handed on so far: the next frame's time
    QString error_;
};

#endif
