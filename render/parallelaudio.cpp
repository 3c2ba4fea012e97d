#include "render/parallelaudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <climits>
#include <system_error>

#include "render/cputime.h"

// Two frames of pre-roll make the windows on the two sides of a join agree;
// sixteen let each encoder's rate control settle, so that the stream's SNR
// matches one encoder's. Pieces of 4 s at 48 kHz give a song a few rounds
// for four encoders; shorter ones were no faster, longer ones no better.
// test_parallel_audio checks the joins; bench_audio re-measures the speed.
const ParallelAudioEncoder::Layout ParallelAudioEncoder::default_layout{192, 16, 2};

void ParallelAudioEncoder::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

std::unique_ptr<AVFrame, ParallelAudioEncoder::FrameFree> ParallelAudioEncoder::copy_of(const AVFrame* frame)
{
    std::unique_ptr<AVFrame, FrameFree> copy(av_frame_alloc());
    if (!copy)
        return nullptr;
    copy->format = frame->format;
    copy->nb_samples = frame->nb_samples;
    copy->sample_rate = frame->sample_rate;
    if (av_channel_layout_copy(&copy->ch_layout, &frame->ch_layout) < 0 || av_frame_get_buffer(copy.get(), 0) < 0
        || av_frame_copy(copy.get(), frame) < 0 || av_frame_copy_props(copy.get(), frame) < 0)
        return nullptr;
    return copy;
}

struct ParallelAudioEncoder::Piece {
    struct PacketFree {
        void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    };
    // Its own frames, [first, end), by index from the song's start.
    long long first = 0;
    long long end = 0;
    // The song's last piece keeps everything to the end.
    bool last = false;
    std::vector<std::unique_ptr<AVFrame, FrameFree>> input;
    // Set by the worker before `done`.
    std::vector<std::unique_ptr<AVPacket, PacketFree>> packets;
    QString error;
    bool cancelled = false;
    // Under the encoder's mutex.
    bool done = false;
};

ParallelAudioEncoder::ParallelAudioEncoder(const AVCodecContext* model, int workers, const std::atomic<bool>& stop,
                                           Layout layout)
    : rate_(model->sample_rate), channels_(model->ch_layout.nb_channels),
      global_header_((model->flags & AV_CODEC_FLAG_GLOBAL_HEADER) != 0), frame_size_(model->frame_size),
      workers_(std::max(1, workers)), layout_(layout), stop_(stop), jobs_(size_t(std::max(1, workers)))
{}

ParallelAudioEncoder::~ParallelAudioEncoder()
{
    cancelled_ = true;
    end_workers();
}

bool ParallelAudioEncoder::fail(const QString& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.isEmpty())
        error_ = message;
    return false;
}

QString ParallelAudioEncoder::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

double ParallelAudioEncoder::worker_seconds() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return worker_seconds_;
}

bool ParallelAudioEncoder::start()
{
    try {
        for (int w = 0; w < workers_; ++w)
            threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        return fail(QString("cannot start the audio's encoding threads: %1").arg(e.what()));
    }
    return true;
}

void ParallelAudioEncoder::end_workers()
{
    jobs_.close();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

void ParallelAudioEncoder::work()
{
    while (const std::optional<Piece*> job = jobs_.pop()) {
        encode(**job);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            (*job)->done = true;
        }
        done_.notify_all();
    }
    const double seconds = thread_cpu_seconds();
    std::lock_guard<std::mutex> lock(mutex_);
    worker_seconds_ += seconds;
}

void ParallelAudioEncoder::encode(Piece& piece)
{
    AacEncoder encoder;
    if (!encoder.open(rate_, channels_, global_header_)) {
        piece.error = encoder.error();
        return;
    }
    // The first piece keeps the encoder's priming packet, which the
    // container's edit list skips.
    const long long low = piece.first == 0 ? LLONG_MIN : piece.first * frame_size_;
    const long long high = piece.last ? LLONG_MAX : piece.end * frame_size_;
    const Sink keep = [&](AVPacket* packet) {
        if (packet->pts < low || packet->pts >= high)
            return true;
        std::unique_ptr<AVPacket, Piece::PacketFree> kept(av_packet_clone(packet));
        if (!kept) {
            piece.error = "out of memory for the audio's packets";
            return false;
        }
        piece.packets.push_back(std::move(kept));
        return true;
    };
    for (auto& frame : piece.input) {
        if (stop_ || cancelled_) {
            piece.cancelled = true;
            return;
        }
        if (!encoder.encode(frame.get(), keep)) {
            if (piece.error.isEmpty())
                piece.error = encoder.error();
            return;
        }
        frame.reset();
    }
    // Drained whatever the piece: a piece cut short by the song's end has not
    // yet given the packets of its last own frames.
    if (!encoder.encode(nullptr, keep) && piece.error.isEmpty())
        piece.error = encoder.error();
}

bool ParallelAudioEncoder::add(const AVFrame* frame, const Sink& sink)
{
    const long long index = frames_++;
    if (index == std::max(0LL, next_piece_ - layout_.preroll)) {
        auto piece = std::make_unique<Piece>();
        piece->first = next_piece_;
        piece->end = next_piece_ + layout_.frames;
        next_piece_ = piece->end;
        gathering_.push_back(std::move(piece));
    }
    // Every piece being gathered takes the frame: one's post-roll is the
    // next one's start, its pre-roll the end of the one before. Each takes a
    // copy of its own, not a reference: no two threads then share a buffer,
    // whose release FFmpeg counts with atomics that ThreadSanitizer cannot see.
    for (auto& piece : gathering_) {
        std::unique_ptr<AVFrame, FrameFree> copy = copy_of(frame);
        if (!copy)
            return fail("out of memory for an audio frame");
        piece->input.push_back(std::move(copy));
    }
    if (index + 1 < gathering_.front()->end + layout_.postroll)
        return true;
    std::unique_ptr<Piece> full = std::move(gathering_.front());
    gathering_.pop_front();
    return submit(std::move(full)) && hand_on(sink, false);
}

bool ParallelAudioEncoder::finish(const Sink& sink)
{
    const long long last_frame = frames_ - 1;
    while (!gathering_.empty()) {
        std::unique_ptr<Piece> piece = std::move(gathering_.front());
        gathering_.pop_front();
        // A piece that has only its pre-roll: its frames are the piece before's.
        if (piece->first > last_frame)
            continue;
        piece->last = piece->end > last_frame;
        if (!submit(std::move(piece)) || !hand_on(sink, false))
            return false;
    }
    const bool ok = hand_on(sink, true);
    end_workers();
    return ok;
}

bool ParallelAudioEncoder::submit(std::unique_ptr<Piece> piece)
{
    Piece* job = piece.get();
    encoding_.push_back(std::move(piece));
    return jobs_.push(job) || fail("the audio's encoding threads have stopped");
}

bool ParallelAudioEncoder::hand_on(const Sink& sink, bool all)
{
    while (!encoding_.empty()) {
        Piece& oldest = *encoding_.front();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Waits only when every worker has a piece, or at the end.
            if (!oldest.done && !all && encoding_.size() < size_t(workers_))
                return true;
            done_.wait(lock, [&] { return oldest.done; });
        }
        if (!oldest.error.isEmpty())
            return fail(oldest.error);
        if (oldest.cancelled)
            return false;
        for (auto& packet : oldest.packets)
            if (!sink(packet.get()))
                return false;
        encoding_.pop_front();
    }
    return true;
}
