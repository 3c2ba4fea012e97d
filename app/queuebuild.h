#ifndef VELORA_APP_QUEUEBUILD_H
#define VELORA_APP_QUEUEBUILD_H

#include <QByteArray>
#include <QStringList>

#include <atomic>

#include "app/songpath.h"

// Turns what the user gave (files, folders, playlists, in any mix) into the
// songs to play, in order:
// - a file stands for itself;
// - a folder for the audio files in it and its subfolders, sorted by name as
//   a file manager sorts them (numbers by value: "2 - x" before "10 - y");
// - an .m3u, .m3u8 or .pls playlist for its entries, each of which may again
//   be a file, folder or playlist.
// Files that are not audio (by their name, else by their content; an .mp4 by
// the streams its header declares) are left out and counted. A missing file
// with an audio file's name stays in: opening it fails as any broken song
// does. Paths are the file system's bytes throughout.
// Bounded: for each input, each real folder (by device and inode) is listed
// once and each playlist read once, however many links or entries lead to
// them; /proc, /sys and /dev are never listed; the build stops at `limit`
// songs.
// Reads the file system and may take long on a big tree: any thread but the
// GUI's. The window and the render both build their songs with it.
struct QueueBuild {
    SongPaths songs;
    // Files left out: not audio, unreadable playlists, addresses that are
    // not local files.
    int skipped = 0;
    // Folders that could not be listed.
    int unreadable = 0;
    // The build stopped at its limit; more songs may follow in the inputs.
    bool limit_reached = false;
};

// What a build's thread and its watcher share: a cancel that the build heeds
// between two files, and the count of songs found so far. Any thread.
struct QueueBuildControl {
    std::atomic<bool> cancelled{false};
    std::atomic<int> found{0};
};

constexpr int most_queued_songs = 100000;

// What the build left out, one line each, in the words the status shows;
// none when every file given was queued.
QStringList queue_build_notes(const QueueBuild& build);

QueueBuild build_queue(const SongPaths& inputs, QueueBuildControl* control = nullptr, int limit = most_queued_songs);

// True for a file Velora offers to play: its extension is one of the audio
// formats, or, for another name, its content says audio; an .mp4 when it
// holds sound and no video. Reads the file: any thread but the GUI's.
bool is_audio_file(const QByteArray& path);

// A regular file (not a folder, FIFO or device): FFmpeg opens a path
// blocking, and a FIFO would hold the reading thread for ever. Any thread.
bool is_regular_file(const QByteArray& path);
// FFmpeg's log down to fatal errors, once: files read for their headers
// are answers, not errors for stderr. Any thread.
void quiet_ffmpeg_log();

#endif
