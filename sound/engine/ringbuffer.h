#ifndef VELORA_SOUND_RINGBUFFER_H
#define VELORA_SOUND_RINGBUFFER_H

// A single-producer single-consumer ring of interleaved float frames that also
// keeps the most recent `history` frames behind the reader intact, so a third
// party (the spectrum, on whichever thread asks for it) can look at what was just played and
// at what is about to be played without taking anything from the reader.
//
// Positions are absolute frame counts since the last reset; a frame's place in
// memory is its position modulo the capacity.
//
// The observer reads frames the producer may be overwriting at that moment (when
// the reader moves on during its copy), so it works as a sequence lock on the
// read position: it reads samples with atomic loads, then checks that the
// reader has not moved so far that the frames it read were reused. The
// producer stores samples atomically too; on x86-64 both compile to plain moves.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

namespace velora::sound {

class FrameRing
{
public:
    // Not thread-safe: before any producer or consumer runs.
    // capacity_frames is a power of two.
    void allocate(int channels, int capacity_frames, int history_frames)
    {
        channels_ = channels;
        capacity_ = uint64_t(capacity_frames);
        history_ = uint64_t(history_frames);
        data_.reset(new float[size_t(capacity_frames) * size_t(channels)]());
        reset();
    }

    // Not thread-safe: only while neither producer nor consumer runs. The
    // ring starts over empty at `start`; what lies in memory before it is of
    // an earlier run, and first() tells an observer not to look there.
    void reset(uint64_t start = 0)
    {
        first_ = start;
        write_.store(start, std::memory_order_relaxed);
        read_.store(start, std::memory_order_relaxed);
    }

    // The first position written since the last reset. Not thread-safe: the
    // thread that resets, or the observer under the same lock.
    uint64_t first() const { return first_; }

    int channels() const { return channels_; }
    uint64_t capacity() const { return capacity_; }
    uint64_t history() const { return history_; }

    // Producer; wait-free. Frames the producer may write now.
    uint64_t writable() const
    {
        const uint64_t used = write_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
        const uint64_t room = capacity_ - history_;
        return used >= room ? 0 : room - used;
    }

    // Producer; wait-free. Writes at most writable() frames.
    void write(const float* frames, uint64_t count)
    {
        uint64_t pos = write_.load(std::memory_order_relaxed);
        // Orders the read position this producer saw (in writable()) before
        // the samples it now overwrites, for an observer's check.
        std::atomic_thread_fence(std::memory_order_release);
        while (count > 0) {
            const uint64_t at = pos & (capacity_ - 1);
            const uint64_t n = std::min(count, capacity_ - at);
            float* to = &data_[at * channels_];
            for (uint64_t i = 0; i < n * channels_; ++i) {
                float v = frames[i];
                __atomic_store(&to[i], &v, __ATOMIC_RELAXED);
            }
            frames += n * channels_;
            count -= n;
            pos += n;
        }
        write_.store(pos, std::memory_order_release);
    }

    // Observer; wait-free. A sample that the producer may be overwriting.
    static float observe(const float* sample)
    {
        float v;
        __atomic_load(sample, &v, __ATOMIC_RELAXED);
        return v;
    }

    // Consumer; wait-free. Frames ready to be read.
    uint64_t readable() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }

    // Consumer, and the observer within the history window.
    const float* frame(uint64_t position) const { return &data_[(position & (capacity_ - 1)) * channels_]; }

    // Consumer; wait-free.
    void advance(uint64_t count)
    {
        read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
    }

    // Any thread.
    uint64_t read_position() const { return read_.load(std::memory_order_acquire); }
    uint64_t write_position() const { return write_.load(std::memory_order_acquire); }

private:
    std::unique_ptr<float[]> data_;
    int channels_ = 0;
    uint64_t capacity_ = 0;
    uint64_t history_ = 0;
    uint64_t first_ = 0;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
};

}

#endif
