#ifndef VELORA_RENDER_AACENCODER_H
#define VELORA_RENDER_AACENCODER_H

#include <QString>

#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

// FFmpeg's native AAC encoder at the render's settings (192 kb/s, planar
// float). One thread at a time.
class AacEncoder
{
public:
    // Gets each encoded packet, its times in context()->time_base; false stops.
    using Sink = std::function<bool(AVPacket*)>;

    static constexpr int bit_rate = 192000;

    AacEncoder() = default;
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    // `rate` one that AAC has; 1 or 2 channels; `global_header` when the
    // container keeps the codec's header apart. False with error() set.
    bool open(int rate, int channels, bool global_header);
    // Valid after open().
    const AVCodecContext* context() const { return context_; }

    // Encodes one frame of context()->frame_size samples (the last may be
    // shorter; null: the encoder's delay) and hands on its packets. The
    // packets' times follow the frames' pts.
    bool encode(const AVFrame* frame, const Sink& sink);

    const QString& error() const { return error_; }

private:
    bool fail(const QString& message);

    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    QString error_;
};

#endif
