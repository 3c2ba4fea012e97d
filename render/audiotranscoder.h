#ifndef VELORA_RENDER_AUDIOTRANSCODER_H
#define VELORA_RENDER_AUDIOTRANSCODER_H

#include <QString>

#include <functional>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

// A song's audio stream made AAC: decoded, resampled into the encoder's
// format, gathered into whole encoder frames in a FIFO and encoded, in the
// steps of FFmpeg's doc/examples/transcode_aac.c. One thread at a time (the
// writer's audio thread).
class AudioTranscoder {
public:
    // Gets each encoded packet, its times in encoder()->time_base; false stops.
    using Sink = std::function<bool(AVPacket*)>;

    static constexpr int bit_rate = 192000;

    AudioTranscoder() = default;
    ~AudioTranscoder();
    AudioTranscoder(const AudioTranscoder&) = delete;
    AudioTranscoder& operator=(const AudioTranscoder&) = delete;

    // Opens the decoder for `in` and the AAC encoder; `global_header` when
    // the container keeps the codec's header apart. False with error() set.
    bool open(const AVStream* in, bool global_header);
    // The encoder, for the output stream's parameters; valid after open().
    const AVCodecContext* encoder() const { return encoder_; }

    // Decodes one packet of the song and encodes every whole frame it
    // completes. A packet or frame that does not decode is skipped, as
    // playback skips it.
    bool transcode(const AVPacket* packet, const Sink& sink);
    // Drains the decoder and the resampler, encodes the last, shorter frame
    // and the encoder's delay.
    bool finish(const Sink& sink);

    const QString& error() const { return error_; }

private:
    bool open_decoder(const AVStream* in);
    bool open_encoder(bool global_header);
    bool open_fifo();
    bool open_resampler(const AVFrame* decoded);
    bool receive_decoded(const Sink& sink);
    // Converts `decoded` (null: the resampler's remainder) into the FIFO.
    bool convert_and_store(const AVFrame* decoded);
    // Encodes the FIFO's whole frames; with `last`, also a shorter rest.
    bool encode_from_fifo(bool last, const Sink& sink);
    // Encodes one frame (null: the encoder's delay) and hands on its packets.
    bool encode_frame(const AVFrame* frame, const Sink& sink);
    bool fail(const QString& message);

    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    AVFrame* decoded_ = nullptr;
    AVFrame* chunk_ = nullptr;
    AVPacket* packet_ = nullptr;
    long long samples_ = 0; // encoded so far: the next frame's time
    QString error_;
};

#endif
