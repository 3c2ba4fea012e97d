#ifndef VELORA_RENDER_CPUTIME_H
#define VELORA_RENDER_CPUTIME_H

#include <ctime>

// Processor time in seconds, of the calling thread or of the whole process.
// The render's parts share the cores with each other and with libx264's
// threads, so wall time would count a part's waits for a core as its work.
inline double cpu_seconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}
inline double thread_cpu_seconds()
{
    return cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
}
inline double process_cpu_seconds()
{
    return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
}

#endif
