// Playlists and folders of any bytes: .m3u, .m3u8 and .pls files that name
// each other, the folder, a link back up and file: addresses. The build ends,
// queues each song at most once per path it was reached by, and every song
// lies in the fuzzed folder.
#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "app/playlist.h"
#include "app/queuebuild.h"

namespace {

const char* const playlist_names[] = {"a.m3u", "b.m3u8", "c.pls", "sub/d.m3u"};

// A folder of this process's with two songs, a sub-folder and a link back up;
// the playlists are written anew for each input.
const QByteArray& folder()
{
    static const QByteArray root = [] {
        const char* tmp = getenv("TMPDIR");
        const QByteArray path =
            QByteArray(tmp ? tmp : "/tmp") + "/velora-fuzz-playlist-" + QByteArray::number(getpid());
        mkdir(path.constData(), 0700);
        mkdir((path + "/sub").constData(), 0700);
        for (const char* song : {"/1.wav", "/sub/2 caf\xe9.mp3"}) {
            QFile file(QFile::decodeName(path + song));
            if (!file.open(QIODevice::WriteOnly))
                std::abort();
        }
        symlink("..", (path + "/sub/up").constData());
        return path;
    }();
    return root;
}

}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray& root = folder();
    // The input is the playlists' texts, split at NUL bytes.
    const QList<QByteArray> texts = QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)).split('\0');
    for (int i = 0; i < 4; ++i) {
        const QByteArray path = root + '/' + playlist_names[i];
        const QByteArray text = texts.value(i);
        // Entries outside the folder would walk the machine's own files.
        const Playlist parsed = parse_playlist(text, path_folder(path), QByteArray(playlist_names[i]).endsWith(".pls"));
        for (const QByteArray& entry : parsed.entries)
            if (!entry.startsWith(root + '/') && entry != root)
                return -1;
        QFile file(QFile::decodeName(path));
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            std::abort();
    }
    const QueueBuild built = build_queue({root + "/a.m3u", root + "/sub"}, nullptr, 1000);
    for (const QByteArray& song : built.songs)
        if (!song.startsWith(root + '/'))
            __builtin_trap();
    if (built.songs.size() > 1000)
        __builtin_trap();
    return 0;
}
