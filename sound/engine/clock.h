#ifndef VELORA_SOUND_CLOCK_H
#define VELORA_SOUND_CLOCK_H

// Where a channel's listener is: the audio callback notes, for each buffer it
// fills, when it ran and which frames of the stream went into it; a reader
// turns that into the frame being heard at any moment, allowing for the
// device's buffering. A sequence lock keeps the reader consistent without
// ever making the callback wait.

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace velora::sound {

struct ClockEntry {
    uint64_t ticks = 0; // SDL performance counter when the callback ran
    uint64_t start = 0; // first stream frame of that buffer
    uint64_t count = 0; // stream frames in that buffer
};

class PlayClock
{
public:
    // Writer only (the callback, or the controlling thread while the channel
    // is not published to the callback); wait-free.
    void note(uint64_t ticks, uint64_t start, uint64_t count)
    {
        const uint32_t s = seq_.load(std::memory_order_relaxed);
        seq_.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        for (int i = 0; i < 3; ++i)
            prev_[i].store(cur_[i].load(std::memory_order_relaxed), std::memory_order_relaxed);
        cur_[0].store(ticks, std::memory_order_relaxed);
        cur_[1].store(start, std::memory_order_relaxed);
        cur_[2].store(count, std::memory_order_relaxed);
        seq_.store(s + 2, std::memory_order_release);
    }

    // Writer only, while the callback cannot see the channel.
    void reset(uint64_t ticks, uint64_t start)
    {
        note(ticks, start, 0);
        note(ticks, start, 0);
    }

    // Writer only: takes on another clock's two entries (the callback's own).
    void copy(const PlayClock& other)
    {
        ClockEntry cur, prev;
        other.read(cur, prev);
        note(prev.ticks, prev.start, prev.count);
        note(cur.ticks, cur.start, cur.count);
    }

    // Any thread; lock-free (retries only while a note is being written).
    void read(ClockEntry& cur, ClockEntry& prev) const
    {
        for (;;) {
            const uint32_t s1 = seq_.load(std::memory_order_acquire);
            if (s1 & 1u)
                continue;
            cur = {cur_[0].load(std::memory_order_relaxed), cur_[1].load(std::memory_order_relaxed),
                   cur_[2].load(std::memory_order_relaxed)};
            prev = {prev_[0].load(std::memory_order_relaxed), prev_[1].load(std::memory_order_relaxed),
                    prev_[2].load(std::memory_order_relaxed)};
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == s1)
                return;
        }
    }

    // The stream frame (fractional) heard at `now`: a buffer starts sounding
    // `latency` seconds after its callback ran and then plays at `rate`. Until
    // the newest buffer sounds, the one before it is still playing; a buffer
    // never plays past its own last frame, so a paused or ended channel rests
    // on the last frame it sent.
    double heard(uint64_t now, double ticks_per_second, double rate, double latency) const
    {
        ClockEntry cur, prev;
        read(cur, prev);
        auto at = [&](const ClockEntry& e) {
            const double since = (double(int64_t(now - e.ticks)) / ticks_per_second - latency) * rate;
            return double(e.start) + std::clamp(since, 0.0, double(e.count));
        };
        const double since_cur = (double(int64_t(now - cur.ticks)) / ticks_per_second - latency);
        if (since_cur >= 0.0)
            return at(cur);
        return std::min(at(prev), double(cur.start));
    }

private:
    std::atomic<uint32_t> seq_{0};
    std::atomic<uint64_t> cur_[3]{};
    std::atomic<uint64_t> prev_[3]{};
};

}

#endif
