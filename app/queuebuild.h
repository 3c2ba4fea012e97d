#ifndef VELORA_APP_QUEUEBUILD_H
#define VELORA_APP_QUEUEBUILD_H

#include <QString>
#include <QStringList>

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
// does. Reads the file system and may take long on a big tree: any thread but
// the GUI's. The window and the render both
// build their songs with it.
struct QueueBuild {
    QStringList songs;
    // Files left out: not audio, unreadable playlists, addresses that are
    // not local files.
    int skipped = 0;
};

QueueBuild build_queue(const QStringList& inputs);

// True for a file Velora offers to play: its extension is one of the audio
// formats, or, for another name, its content says audio; an .mp4 when it
// holds sound and no video. Reads the file: any thread but the GUI's.
bool is_audio_file(const QString& path);

#endif
