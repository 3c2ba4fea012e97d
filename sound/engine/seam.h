#ifndef VELORA_SOUND_SEAM_H
#define VELORA_SOUND_SEAM_H

// A join converted as one stream. Two songs one after another, at one source
// rate that the output converts, would each start and end their resampler on
// silence, and the second would start on a phase of its own. Instead the run
// of the song before converts on into the first samples of the one after and
// stops on the frame where the concatenation moves on; the run after starts
// its resampler on the last samples of the one before, on the same phase, and
// drops the frames already played. Each run decodes only its own file; they
// meet here.

#include "sound/engine/resampler.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace velora::sound {

class Seam
{
public:
    // The run after: its first samples (fewer than Resampler::seam_frames
    // where the song is that short).
    void give_head(SourceSamples&& head);
    // The run before, at its end: waits for the head while `keep_waiting`
    // says so (asked every few milliseconds). False when the seam was
    // abandoned or the wait given up.
    bool take_head(SourceSamples& head, const std::function<bool()>& keep_waiting);
    // The run before: the samples the run after starts over on, and the
    // frames of them that it drops.
    void give_tail(SourceSamples&& tail, int64_t skip);
    // The run after: waits for the tail; false when the seam was abandoned.
    bool take_tail(SourceSamples& tail, int64_t& skip);
    // Either run, or a stop of either: no join is made here; wakes a wait.
    void abandon();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool abandoned_ = false;
    bool head_given_ = false;
    bool tail_given_ = false;
    SourceSamples head_;
    SourceSamples tail_;
    int64_t skip_ = 0;
};

}

#endif
