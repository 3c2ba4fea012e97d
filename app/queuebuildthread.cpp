/*
 * Runs each queue build or tag read on a detached thread that holds its own shared pointer to the
 * task, so the record lives on after every caller lets go. A process-wide count of running threads
 * is raised before each start and lowered as each thread ends, which lets queue_builds_ended wait
 * for them at shutdown. Every task ends with read_tags on the same thread.
 */
#include "app/queuebuildthread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <system_error>
#include <thread>

namespace {

// Threads started and not yet ended, guarded by the mutex; `ended` is notified each time a thread
// lowers the count.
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

// Tags handed over this many at a time, so that the window takes a few
// hundred in one go rather than one per lock.
constexpr int tags_batch = 64;

// Stops between two songs on a cancel; the partial batch is still handed over and tags_done set,
// so a cancelled task also reports done.
void read_tags(QueueBuildTask& task)
{
    QList<SongTags> batch;
    for (const QByteArray& song : task.result.songs) {
        if (task.control.cancelled.load(std::memory_order_relaxed))
            break;
        batch.append(read_song_tags(song));
        if (batch.size() == tags_batch) {
            std::lock_guard lock(task.tags_mutex);
            // std::exchange moves the full batch out and leaves it empty for the next 64 songs.
            task.tags_read += std::exchange(batch, {});
        }
    }
    std::lock_guard lock(task.tags_mutex);
    task.tags_read += batch;
    task.tags_done.store(true, std::memory_order_release);
}

std::shared_ptr<QueueBuildTask> start_task(std::shared_ptr<QueueBuildTask> task,
                                           std::function<void(QueueBuildTask&)> work)
{
    {
        std::lock_guard lock(running().mutex);
        // Raised before the thread exists, so queue_builds_ended cannot see zero while a thread is
        // about to start.
        ++running().count;
    }
    try {
        // The lambda's copy of the shared pointer keeps the task alive for as long as the thread
        // runs.
        std::thread([task, work]() {
            work(*task);
            read_tags(*task);
            std::lock_guard lock(running().mutex);
            --running().count;
            running().ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // std::thread throws std::system_error when no thread can start; the count is lowered
        // again and the caller gets null.
        std::lock_guard lock(running().mutex);
        --running().count;
        return nullptr;
    }
    return task;
}

}

QList<SongTags> QueueBuildTask::take_tags()
{
    std::lock_guard lock(tags_mutex);
    return std::exchange(tags_read, {});
}

std::shared_ptr<QueueBuildTask> start_queue_build(const SongPaths& inputs, int limit)
{
    return start_task(std::make_shared<QueueBuildTask>(), [inputs, limit](QueueBuildTask& task) {
        task.result = build_queue(inputs, &task.control, limit);
        // Stored with release after `result`, so a reader that sees `done` through an acquire load
        // sees the finished build.
        task.done.store(true, std::memory_order_release);
    });
}

std::shared_ptr<QueueBuildTask> start_tag_read(const SongPaths& songs)
{
    auto task = std::make_shared<QueueBuildTask>();
    task->result.songs = songs;
    task->done.store(true, std::memory_order_release);
    // The work is empty: the thread goes straight to reading the tags of the songs set above.
    return start_task(task, [](QueueBuildTask&) {});
}

bool queue_builds_ended(int timeout_ms)
{
    std::unique_lock lock(running().mutex);
    // False when the time runs out with threads still counted; the predicate also guards against
    // spurious wakeups.
    return running().ended.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return running().count == 0; });
}
