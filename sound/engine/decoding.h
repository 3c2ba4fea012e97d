#ifndef VELORA_SOUND_DECODING_H
#define VELORA_SOUND_DECODING_H

// A stream and the decoder runs that fill its ring: each run decodes the
// file from a frame on, on a thread of its own, into a ring that the audio
// callback (or a read without a channel) takes from.

#include "sound/engine/demuxer.h"
#include "sound/engine/mixmatrix.h"
#include "sound/engine/ringbuffer.h"
#include "sound/engine/seam.h"

#include <SDL.h>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace velora::sound {

// Ring of decoded frames at the device rate: ~1.4 s at 48 kHz, of which
// `history_frames` behind the reader stay for the spectrum (its largest
// window, 16384, plus slack for the device buffer and a callback in between).
constexpr int ring_frames = 65536;
constexpr int history_frames = 24576;

struct System;

// One run of a decoder through a stream, from its beginning: the ring it fills
// and the flags it shares with the callback and the controlling thread. The
// decoder thread holds a reference of its own, so the controlling thread never
// waits for it: a stopped run is told to quit and is left to finish (or to
// come out of whatever FFmpeg call it is in) on its thread, freeing all this
// with its last reference.
struct Decoding {
    Decoding() = default;
    ~Decoding();
    Decoding(const Decoding&) = delete;
    Decoding& operator=(const Decoding&) = delete;

    // Decoder thread.
    void run();
    void push(const float* frames, uint64_t count);
    // A thread that waits for the decoder without the engine's lock
    // (FMOD_Sound_ReadData, FMOD_Sound_GetSpectrumAt, FMOD_System_Mix):
    // until `count` frames are readable, the run has ended or is told to
    // quit, or `deadline` has passed. Never the callback.
    void wait_for_frames(uint64_t count);
    void wait_for_frames(uint64_t count, std::chrono::steady_clock::time_point deadline);
    // Decoder thread, or a stop: wakes the threads waiting above. Takes their
    // lock only while one waits.
    void wake_readers();
    // The ring's reader (the callback, or a read without a channel), after it
    // advanced the ring: wakes the decoder if it waits for room. Wait-free.
    void wake_decoder()
    {
        // Pairs with the fence in push(): either the decoder sees the room
        // made, or this sees it waiting; so it waits with no timeout.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        if (waiting.load(std::memory_order_relaxed))
            SDL_SemPost(space);
    }

    // Controlling thread: this run converts on into the run queued after it
    // through `seam`. False when the run is past the point where it could.
    bool attach_after(std::shared_ptr<Seam> seam);
    // A stop, or the run's end: no join is made across its seams from now on.
    void abandon_seams();

    std::shared_ptr<const SourceFile> file;
    // The join from the run before, converted as one stream; set before the
    // run starts.
    std::shared_ptr<Seam> before;
    AVChannelLayout layout{}; // the ring's channels
    int channels = 0;
    int device_rate = 0;
    uint64_t start_frame = 0;      // where the decoder starts, at the device rate
    int64_t table_end = INT64_MAX; // StreamFormat::table_end
    MixMatrix mix{};

    // Shared with the decoder thread and the callback.
    FrameRing ring;
    std::atomic<bool> quit{false};
    std::atomic<bool> ended{false}; // the decoder has written its last frame
    std::atomic<bool> waiting{false};
    SDL_sem* space = nullptr; // posted by the callback when it frees ring space

    // Threads in wait_for_frames; they wait on `frames_ready`.
    std::atomic<int> readers{0};
    std::mutex readers_mutex;
    std::condition_variable frames_ready;

private:
    // Decoder thread: the seam to the run after, which no attach replaces
    // from then on; null when none.
    std::shared_ptr<Seam> close_after();
    bool run_into_next(Resampler& resampler);
    int64_t meet_before(Resampler& resampler);

    std::mutex after_mutex_;
    std::shared_ptr<Seam> after_;
    bool after_closed_ = false;

    bool frames_or_end(uint64_t count) const
    {
        return ring.readable() >= count || ended.load(std::memory_order_acquire)
               || quit.load(std::memory_order_acquire);
    }
    void finish();
};

struct Stream {
    ~Stream();

    // Controlling thread: starts a new run at frame `from` (at the device
    // rate) into a ring that starts over empty there, after telling any
    // earlier run to quit; with `before`, it carries on from the run before
    // across that seam. False when it could not.
    bool start_decoding(uint64_t from = 0, std::shared_ptr<Seam> before = nullptr);
    // Controlling thread: a run with nothing left to play, its ring empty at
    // `frame` (a position past the end). False when it could not be made.
    bool end_at(uint64_t frame);
    // Controlling thread: tells the run to quit and lets go of it; never waits.
    void stop_decoding();

    uint64_t serial = 0;
    System* system = nullptr;
    std::shared_ptr<SourceFile> file;
    StreamFormat format;
    int channels = 0;
    int device_rate = 0;
    int channel_index = -1;   // where it plays (controlling thread), -1 when it does not
    int queued_on = -1;       // the channel it is queued to follow (join.cpp), -1 when none
    bool reading = false;     // decoding for FMOD_Sound_ReadData rather than a channel
    uint64_t start_frame = 0; // where the decoder starts (set before it runs)

    MixMatrix mix{};

    // The current run; null before the first play or read and after a stop.
    std::shared_ptr<Decoding> decoding;
};

}

#endif
