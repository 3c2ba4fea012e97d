// The meeting of two runs across a join converted as one stream.
#include "sound/engine/seam.h"

#include <chrono>

namespace velora::sound {

namespace {

// How often a run waiting for the head looks whether it may go on waiting.
constexpr auto head_poll = std::chrono::milliseconds(5);

}

void Seam::give_head(SourceSamples&& head)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        head_ = std::move(head);
        head_given_ = true;
    }
    changed_.notify_all();
}

bool Seam::take_head(SourceSamples& head, const std::function<bool()>& keep_waiting)
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!head_given_ && !abandoned_) {
        if (!keep_waiting()) {
            abandoned_ = true;
            break;
        }
        changed_.wait_for(lock, head_poll);
    }
    if (abandoned_ || head_.count < Resampler::seam_frames) {
        abandoned_ = true;
        lock.unlock();
        changed_.notify_all();
        return false;
    }
    head = std::move(head_);
    return true;
}

void Seam::give_tail(SourceSamples&& tail, int64_t skip)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tail_ = std::move(tail);
        skip_ = skip;
        tail_given_ = true;
    }
    changed_.notify_all();
}

bool Seam::take_tail(SourceSamples& tail, int64_t& skip)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return tail_given_ || abandoned_; });
    if (!tail_given_)
        return false;
    tail = std::move(tail_);
    skip = skip_;
    return true;
}

void Seam::abandon()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A tail given is the run before's last word: the run after takes it.
        if (tail_given_)
            return;
        abandoned_ = true;
    }
    changed_.notify_all();
}

}
