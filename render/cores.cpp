#include "render/cores.h"

#include <algorithm>
#include <sched.h>
#include <thread>

int usable_cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(std::thread::hardware_concurrency()));
}

// Three in eight cores, up to four: more take cores from the encoder's
// threads and slow the render down (bench_render speed re-measures it).
int default_draw_threads()
{
    return std::clamp(usable_cores() * 3 / 8, 1, 4);
}

// With one drawing thread the conversion needs a few to keep up; with
// several, each converts on its own.
int conversion_threads(int workers)
{
    return workers == 1 ? std::clamp(usable_cores() / 2, 1, 4) : 1;
}

// One core in two, up to four: beyond three the audio step gains little and
// costs processor time (bench_audio re-measures it).
int default_audio_threads()
{
    return std::clamp(usable_cores() / 2, 1, 4);
}

EncoderThreads encoder_threads(long long pixels)
{
    // What one libx264 frame thread holds, by the picture's pixels, and the
    // memory all of them may take; bench_render memory re-measures both.
    constexpr long long bytes_a_pixel = 7;
    constexpr long long budget = 88LL << 20;
    constexpr int fewest_frame_threads = 4;
    const long long fit = budget / std::max(1LL, pixels * bytes_a_pixel);
    if (fit < fewest_frame_threads)
        return {0, true};
    // libx264's own choice: one and a half a core.
    const int own = usable_cores() * 3 / 2;
    return {fit >= own ? 0 : int(fit), false};
}
