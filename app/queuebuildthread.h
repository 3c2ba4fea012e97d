#ifndef VELORA_APP_QUEUEBUILDTHREAD_H
#define VELORA_APP_QUEUEBUILDTHREAD_H

#include <QList>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/queuebuild.h"
#include "app/songtags.h"

// A queue build on a thread of its own that nobody joins: a build stuck in a
// system call (a hung mount, a blocking open) must not hold the window or the
// process's end. The thread touches nothing but this shared record, so the
// window can drop it at any time; `result` is the thread's until `done`.
// Once the songs are found, the same thread reads their tags, in the songs'
// order, handing them over in batches while it goes.
struct QueueBuildTask {
    QueueBuildControl control;
    std::atomic<bool> done{false};
    QueueBuild result;

    // Takes the tags read since the last call, those of the songs next in
    // order. Any thread.
    QList<SongTags> take_tags();
    // Every song's tags were read (or the task was cancelled).
    std::atomic<bool> tags_done{false};

    std::mutex tags_mutex;
    QList<SongTags> tags_read;
};

// Starts building the queue of `inputs`; null when no thread could start.
// Any thread.
std::shared_ptr<QueueBuildTask> start_queue_build(const SongPaths& inputs, int limit = most_queued_songs);
// A task that only reads the tags of songs already known: `result.songs` is
// `songs`, done from the start.
std::shared_ptr<QueueBuildTask> start_tag_read(const SongPaths& songs);

// True once no build thread runs any more, after waiting at most `timeout_ms`
// for those cancelled to notice. Any thread.
bool queue_builds_ended(int timeout_ms);

#endif
