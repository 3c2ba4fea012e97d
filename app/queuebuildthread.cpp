#include "app/queuebuildthread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

struct Running {
    std::mutex mutex;
    std::condition_variable ended;
    int count = 0;
};

// Never destroyed: a thread abandoned at the process's end may still reach it.
Running& running()
{
    static auto* r = new Running;
    return *r;
}

}

std::shared_ptr<QueueBuildTask> start_queue_build(const SongPaths& inputs)
{
    auto task = std::make_shared<QueueBuildTask>();
    {
        std::lock_guard lock(running().mutex);
        ++running().count;
    }
    try {
        std::thread([task, inputs]() {
            task->result = build_queue(inputs, &task->control);
            task->done.store(true, std::memory_order_release);
            std::lock_guard lock(running().mutex);
            --running().count;
            running().ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        std::lock_guard lock(running().mutex);
        --running().count;
        return nullptr;
    }
    return task;
}

bool queue_builds_ended(int timeout_ms)
{
    std::unique_lock lock(running().mutex);
    return running().ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return running().count == 0; });
}
