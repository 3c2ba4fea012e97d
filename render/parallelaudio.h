#ifndef VELORA_RENDER_PARALLELAUDIO_H
#define VELORA_RENDER_PARALLELAUDIO_H

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "render/aacencoder.h"
#include "render/boundedqueue.h"

struct AVCodecContext;
struct AVFrame;

// One AAC stream encoded as pieces of a few seconds on several threads, each
// piece with an encoder of its own, the packets joined in order into a
// stream that decodes as one encoder's does.
//
// Written by hand: FFmpeg's AAC encoder runs on one thread, and no FFmpeg
// call encodes one audio stream on several. AAC frames stand alone but for
// the transform's overlap, so the join is clean when every piece starts on
// the one frame grid, and the encoder of a piece has seen some frames before
// it (its window decisions and rate control then agree with those of the
// piece before) and one past it (its look-ahead).
//
// Threads: every call but the constructor's `stop` from the thread that owns
// it; add() and finish() may wait for a piece to be encoded.
class ParallelAudioEncoder
{
public:
    using Sink = AacEncoder::Sink;

    // In encoder frames (1024 samples).
    struct Layout {
        // A piece's own frames.
        int frames;
        // Fed before a piece's first frame, their packets dropped.
        int preroll;
        // Fed past a piece's last frame, their packets dropped: one for the
        // frame the last packet's transform reaches into, one for its
        // look-ahead.
        int postroll;
    };
    static const Layout default_layout;

    // Encoders like `model` (its rate, channels and header flag), `workers`
    // pieces at a time. Setting `stop` ends the work within a frame.
    ParallelAudioEncoder(const AVCodecContext* model, int workers, const std::atomic<bool>& stop,
                         Layout layout = default_layout);
    ~ParallelAudioEncoder();
    ParallelAudioEncoder(const ParallelAudioEncoder&) = delete;
    ParallelAudioEncoder& operator=(const ParallelAudioEncoder&) = delete;

    // Starts the worker threads. False with error() set.
    bool start();
    // Takes the song's next frame: whole encoder frames in order (the last
    // may be shorter), pts the index of the first sample. Hands the packets
    // of the pieces that are done to `sink`, in order; waits while as many
    // pieces as there are workers are being encoded.
    bool add(const AVFrame* frame, const Sink& sink);
    // Encodes what is left and hands on every packet.
    bool finish(const Sink& sink);

    // Why add() or finish() failed; empty when `sink` refused a packet.
    QString error() const;
    // Processor seconds of the worker threads; complete once finish() returned.
    double worker_seconds() const;

private:
    struct Piece;
    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };

    static std::unique_ptr<AVFrame, FrameFree> copy_of(const AVFrame* frame);
    void work();
    void encode(Piece& piece);
    bool submit(std::unique_ptr<Piece> piece);
    // Hands on the packets of the oldest pieces that are done, waiting for
    // them while every worker has a piece; with `all`, of every piece.
    bool hand_on(const Sink& sink, bool all);
    bool fail(const QString& message);
    void end_workers();

    const int rate_;
    const int channels_;
    const bool global_header_;
    const int frame_size_;
    const int workers_;
    const Layout layout_;
    const std::atomic<bool>& stop_;

    // The pieces whose frames are being gathered (at most two: one's
    // post-roll is the next one's start) and those handed to the workers,
    // oldest first; owned by the calling thread.
    std::deque<std::unique_ptr<Piece>> gathering_;
    std::deque<std::unique_ptr<Piece>> encoding_;
    long long frames_ = 0;
    long long next_piece_ = 0;

    BoundedQueue<Piece*> jobs_;
    std::vector<std::thread> threads_;
    std::atomic<bool> cancelled_{false};
    mutable std::mutex mutex_;
    std::condition_variable done_;
    QString error_;
    double worker_seconds_ = 0.0;
};

#endif
