// The decoder runs: each decodes a stream's file from a frame on, on a
// thread nobody joins, into the ring of its own run.
#include "sound/engine/decoding.h"

#include "sound/engine/detached.h"
#include "sound/engine/gapless.h"
#include "sound/engine/resampler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace velora::sound {

namespace {

// Consecutive packets the decoder rejects before the stream counts as ended.
constexpr int max_bad_packets = 1000;

}

Stream::~Stream()
{
    stop_decoding();
    av_channel_layout_uninit(&format.layout);
}

bool Stream::start_decoding(uint64_t from, std::shared_ptr<Seam> before)
{
    stop_decoding();
    std::shared_ptr<Decoding> run;
    try {
        run = std::make_shared<Decoding>();
        run->ring.allocate(channels, ring_frames, history_frames);
    } catch (const std::bad_alloc&) {
        return false;
    }
    run->ring.reset(from);
    run->start_frame = from;
    run->table_end = format.table_end;
    run->file = file;
    run->before = std::move(before);
    if (av_channel_layout_copy(&run->layout, &format.layout) < 0)
        return false;
    run->channels = channels;
    run->device_rate = device_rate;
    std::memcpy(run->mix, mix, sizeof mix);
    run->space = SDL_CreateSemaphore(0);
    if (!run->space)
        return false;
    // The thread's own reference keeps the run alive after a stop.
    if (!run_detached([run] { run->run(); }))
        return false;
    decoding = std::move(run);
    return true;
}

bool Stream::end_at(uint64_t frame)
{
    stop_decoding();
    try {
        auto run = std::make_shared<Decoding>();
        run->ring.allocate(channels, ring_frames, history_frames);
        run->ring.reset(frame);
        run->channels = channels;
        std::memcpy(run->mix, mix, sizeof mix);
        run->ended.store(true, std::memory_order_release);
        decoding = std::move(run);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void Stream::stop_decoding()
{
    if (!decoding)
        return;
    decoding->quit.store(true);
    SDL_SemPost(decoding->space);
    decoding->wake_readers();
    decoding->abandon_seams();
    decoding.reset();
}

bool Decoding::attach_after(std::shared_ptr<Seam> seam)
{
    std::lock_guard<std::mutex> lock(after_mutex_);
    if (after_closed_ || quit.load() || ended.load())
        return false;
    if (after_)
        after_->abandon();
    after_ = std::move(seam);
    return true;
}

std::shared_ptr<Seam> Decoding::close_after()
{
    std::lock_guard<std::mutex> lock(after_mutex_);
    after_closed_ = true;
    return std::move(after_);
}

void Decoding::abandon_seams()
{
    if (before)
        before->abandon();
    if (const std::shared_ptr<Seam> seam = close_after())
        seam->abandon();
}

// The run after, once it holds its first samples back or has ended: hands
// them to the run before and carries on from its tail.
int64_t Decoding::meet_before(Resampler& resampler)
{
    SourceSamples head;
    if (resampler.held() >= Resampler::seam_frames && resampler.copy_held(head))
        before->give_head(std::move(head));
    else
        before->abandon();
    SourceSamples tail;
    int64_t skip = 0;
    const bool carried = before->take_tail(tail, skip);
    return resampler.carry_on(carried ? &tail : nullptr, skip);
}

// The run before, at its end: converts on into the run after instead of
// draining on silence. False when there is none, or they cannot be one.
bool Decoding::run_into_next(Resampler& resampler)
{
    const std::shared_ptr<Seam> seam = close_after();
    if (!seam)
        return false;
    // It waits while the ring still holds more than this to play.
    const uint64_t enough = uint64_t(device_rate / 10);
    SourceSamples head, tail;
    int64_t skip = 0;
    if (seam->take_head(head, [&] { return !quit.load() && ring.readable() > enough; })
        && resampler.run_into(head, tail, skip)) {
        seam->give_tail(std::move(tail), skip);
        return true;
    }
    seam->abandon();
    return false;
}

Decoding::~Decoding()
{
    if (space)
        SDL_DestroySemaphore(space);
    av_channel_layout_uninit(&layout);
}

void Decoding::wait_for_frames(uint64_t count)
{
    std::unique_lock<std::mutex> lock(readers_mutex);
    readers.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    frames_ready.wait(lock, [&] { return frames_or_end(count); });
    readers.fetch_sub(1);
}

void Decoding::wait_for_frames(uint64_t count, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(readers_mutex);
    readers.fetch_add(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    frames_ready.wait_until(lock, deadline, [&] { return frames_or_end(count); });
    readers.fetch_sub(1);
}

void Decoding::wake_readers()
{
    // Pairs with the count a reader raises before it looks at the ring: either
    // the reader sees the frames, or this sees the reader, and then takes the
    // lock, which the reader holds until it waits.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (readers.load() == 0)
        return;
    {
        std::lock_guard<std::mutex> lock(readers_mutex);
    }
    frames_ready.notify_all();
}

void Decoding::finish()
{
    abandon_seams();
    ended.store(true, std::memory_order_release);
    wake_readers();
}

void Decoding::push(const float* frames, uint64_t count)
{
    while (count > 0 && !quit.load(std::memory_order_relaxed)) {
        const uint64_t room = ring.writable();
        if (room == 0) {
            // Waits for the reader to take frames, or for a stop. A paused
            // channel's decoder sleeps here for as long as the pause lasts
            // (it woke 20 times a second with a 50 ms timeout).
            waiting.store(true, std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (ring.writable() == 0)
                SDL_SemWait(space);
            waiting.store(false, std::memory_order_relaxed);
            continue;
        }
        const uint64_t n = std::min(room, count);
        ring.write(frames, n);
        wake_readers();
        frames += n * uint64_t(channels);
        count -= n;
    }
}

void Decoding::run()
{
    // The path no longer names a regular file (a FIFO, device or directory
    // was put in its place): the stream's file is gone from where the user
    // put it, so the run ends at once rather than play on from the old one.
    struct stat st {};
    if (::stat(file->path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        finish();
        return;
    }
    Demuxer d;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (packet && frame && d.open(*file, &quit) == FMOD_OK) {
        Resampler resampler(layout, device_rate, quit, [this](const float* f, int count) { push(f, uint64_t(count)); });
        // Until the run before has its first samples, they are held back.
        bool meeting = before != nullptr;
        if (meeting)
            resampler.hold_back(Resampler::seam_frames);
        int bad = 0;
        // Samples before `until` and from `span.end` on (stream time base)
        // are not played: the encoder's additions, and what a seek starts
        // before its frame.
        const AVRational time_base = d.format->streams[d.stream]->time_base;
        const PlayedSpan span = played_span(*d.format, d.stream, table_end);
        bool trimming = start_frame > 0 || span.begin != INT64_MIN;
        int64_t until = span.begin != INT64_MIN ? span.begin : 0;
        if (start_frame > 0)
            until = d.seek_to(start_frame, device_rate, span.begin);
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
                const int64_t pts = frame->best_effort_timestamp;
                const bool timed = pts != AV_NOPTS_VALUE && frame->sample_rate > 0;
                const AVRational samples{1, frame->sample_rate};
                int64_t first = 0;
                int64_t last = frame->nb_samples;
                if (timed && span.end != INT64_MAX)
                    last = std::clamp<int64_t>(av_rescale_q(span.end - pts, time_base, samples), 0, last);
                if (trimming) {
                    if (timed)
                        first = av_rescale_q(until - pts, time_base, samples);
                    if (first >= frame->nb_samples) {
                        av_frame_unref(frame);
                        bad = 0;
                        continue;
                    }
                    first = std::max<int64_t>(first, 0);
                    trimming = false;
                }
                int64_t n = first < last ? resampler.convert(frame, first, last - first) : 0;
                av_frame_unref(frame);
                if (meeting && !resampler.holding()) {
                    meeting = false;
                    n = meet_before(resampler);
                }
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
            if (meeting) {
                meeting = false;
                meet_before(resampler);
            }
            if (!run_into_next(resampler))
                resampler.convert(nullptr);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    finish();
}

}
