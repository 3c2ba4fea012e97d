#ifndef VELORA_APP_SONGTAGS_H
#define VELORA_APP_SONGTAGS_H

#include <QByteArray>
#include <QString>

// What the queue shows of a song before it plays: its title and artist tags
// and its length.
struct SongTags {
    QString title;
    QString artist;
    // -1 while unknown.
    qint64 length_ms = -1;

    bool operator==(const SongTags& other) const
    {
        return title == other.title && artist == other.artist && length_ms == other.length_ms;
    }
};

// The tags of the song at path, from its container's header (and for a
// container that keeps no length there, from its first packets); empty tags
// for a file that cannot be read. Reads the file: any thread but the GUI's.
SongTags read_song_tags(const QByteArray& path);

#endif
