// The count of engine threads nobody joins, and the waits on it.
#include "sound/engine/detached.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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
        std::thread([work = std::move(work), done] {
            work();
            done();
        }).detach();
    } catch (...) {
        done();
        return false;
    }
    return true;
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
