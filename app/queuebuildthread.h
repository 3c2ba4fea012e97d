#ifndef VELORA_APP_QUEUEBUILDTHREAD_H
#define VELORA_APP_QUEUEBUILDTHREAD_H

#include <atomic>
#include <memory>

#include "app/queuebuild.h"

// A queue build on a thread of its own that nobody joins: a build stuck in a
// system call (a hung mount, a blocking open) must not hold the window or the
// process's end. The thread touches nothing but this shared record, so the
// window can drop it at any time; `result` is the thread's until `done`.
struct QueueBuildTask {
    QueueBuildControl control;
    std::atomic<bool> done{false};
    QueueBuild result;
};

// Starts building the queue of `inputs`; null when no thread could start.
// Any thread.
std::shared_ptr<QueueBuildTask> start_queue_build(const SongPaths& inputs);

// True once no build thread runs any more, after waiting at most `timeout_ms`
// for those cancelled to notice. Any thread.
bool queue_builds_ended(int timeout_ms);

#endif
