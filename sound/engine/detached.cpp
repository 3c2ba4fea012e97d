// The count of engine threads nobody joins, and the waits on it.
#include "sound/engine/detached.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>

namespace velora::sound {

namespace {

// Engine threads that nobody joins, for the waits below. Never destroyed: a
// thread may still end after static destruction has begun.
struct Detached {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    int closing = 0; // of them, closing an audio device
};

Detached& detached()
{
    static auto* d = new Detached;
    return *d;
}

// At exit, gives stopped decoders and closing devices up to `exit_wait_ms` in
// all to come out of FFmpeg or SDL and free what they hold; whatever is still
// running then is left to the end of the process.
struct WaitAtExit {
    ~WaitAtExit()
    {
        Detached& d = detached();
        std::unique_lock<std::mutex> lock(d.mutex);
        d.ended.wait_for(lock, std::chrono::milliseconds(exit_wait_ms), [&] { return d.running == 0; });
    }
} wait_at_exit;

void* run_job(void* job)
{
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(job));
    (*work)();
    return nullptr;
}

}

bool start_detached(std::function<void()> work)
{
    auto* job = new (std::nothrow) std::function<void()>(std::move(work));
    if (!job)
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete job;
        return false;
    }
    pthread_t thread;
    int r = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (r == 0)
        r = pthread_create(&thread, &attr, run_job, job);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        delete job;
        return false;
    }
    return true;
}

bool run_detached(std::function<void()> work)
{
    Detached& d = detached();
    {
        std::lock_guard<std::mutex> lock(d.mutex);
        d.running++;
    }
    auto done = [] {
        Detached& all = detached();
        std::lock_guard<std::mutex> lock(all.mutex);
        all.running--;
        all.ended.notify_all();
    };
    try {
        // The work and what it holds are gone before the count goes down.
        if (start_detached([work = std::move(work), done]() mutable {
                work();
                work = nullptr;
                done();
            }))
            return true;
    } catch (const std::bad_alloc&) {
    }
    done();
    return false;
}

void begin_device_close()
{
    Detached& d = detached();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running++;
    d.closing++;
}

void end_device_close()
{
    Detached& d = detached();
    std::lock_guard<std::mutex> lock(d.mutex);
    d.running--;
    d.closing--;
    d.ended.notify_all();
}

void wait_for_device_closes()
{
    Detached& d = detached();
    std::unique_lock<std::mutex> lock(d.mutex);
    d.ended.wait_for(lock, std::chrono::milliseconds(exit_wait_ms), [&] { return d.closing == 0; });
}

}
