/*
 * Reads .m3u, .m3u8 and .pls playlists into a Playlist of absolute local paths. read_playlist
 * reads the whole file without blocking and with a size cap, splits it into lines, then takes
 * numbered FileN keys for .pls or every non-comment line otherwise. Relative entries resolve
 * against the playlist's folder, file addresses become paths and other addresses are only counted
 * as refused. Outside .m3u8, an entry that is not UTF-8 and names nothing gets a Latin-1 retry.
 */
#include "app/playlist.h"

#include <QList>
#include <QMap>
#include <QStringDecoder>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "desktop/fileuri.h"

namespace {

// Playlists are small; a bigger file is not one.
constexpr qint64 largest_playlist = 16 * 1024 * 1024;

// Replacing \r\n before lone \r keeps a CRLF from becoming two line breaks.
QList<QByteArray> lines_of(const QByteArray& text)
{
    QByteArray unified = text;
    if (unified.startsWith("\xef\xbb\xbf"))
        unified.remove(0, 3);
    unified.replace("\r\n", "\n").replace('\r', '\n');
    return unified.split('\n');
}

// "C:\..." or "/..." is a path; "file:..." and "http://..." are addresses.
bool has_scheme(const QByteArray& entry)
{
    const qsizetype colon = entry.indexOf(':');
    // An empty entry fails here before entry[0] is read; a scheme needs a letter, then at least
    // one more letter, digit, '+', '.' or '-' before the colon.
    if (colon < 2 || !std::isalpha(uchar(entry[0])))
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        const uchar c = uchar(entry[i]);
        if (!std::isalnum(c) && c != '+' && c != '.' && c != '-')
            return false;
    }
    return true;
}

// Adds one entry, as a path or address, to `playlist`.
void add_entry(const QByteArray& written, const QByteArray& folder, Playlist& playlist)
{
    const QByteArray entry = written.trimmed();
    if (entry.isEmpty())
        return;
    if (!has_scheme(entry)) {
        // Relative entries are joined to the playlist's folder.
        playlist.entries << absolute_path(entry.startsWith('/') ? entry : folder + '/' + entry);
        return;
    }
    // An address that local_file_from_uri cannot turn into a local file is counted as refused, not
    // listed.
    if (const Result<QByteArray> path = local_file_from_uri(entry))
        playlist.entries << absolute_path(*path);
    else
        ++playlist.refused;
}

// FileN lines, ordered by N whatever order they stand in.
Playlist parse_pls(const QList<QByteArray>& lines, const QByteArray& folder)
{
    QMap<qint64, QByteArray> numbered;
    for (const QByteArray& line : lines) {
        const QByteArray t = line.trimmed();
        if (!t.left(4).toLower().startsWith("file"))
            continue;
        const qsizetype equals = t.indexOf('=');
        bool ok = false;
        // Example: "File12=a.mp3" has '=' at 6, so N is 12 and the entry "a.mp3"; "File=x" has no
        // number and is dropped, and a repeated N keeps the later line.
        const qint64 n = equals > 4 ? t.mid(4, equals - 4).trimmed().toLongLong(&ok) : 0;
        if (ok)
            numbered.insert(n, t.mid(equals + 1));
    }
    Playlist playlist;
    // QMap walks its keys in rising order.
    for (const QByteArray& entry : numbered)
        add_entry(entry, folder, playlist);
    return playlist;
}

Playlist parse_m3u(const QList<QByteArray>& lines, const QByteArray& folder)
{
    Playlist playlist;
    for (const QByteArray& line : lines) {
        if (!line.startsWith('#'))
            add_entry(line, folder, playlist);
    }
    return playlist;
}

bool exists(const QByteArray& path)
{
    struct stat info;
    return stat(path.constData(), &info) == 0;
}

// Plain .m3u and .pls were written in the system's 8-bit code page by
// older players: an entry that is not UTF-8 and names no file may name one
// once read as Latin-1.
QByteArray as_written_or_latin1(const QByteArray& entry)
{
    // Only the decoder's error flag matters; its output is discarded.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8(entry);
    if (!utf8.hasError() || exists(entry))
        return entry;
    // Each byte becomes one character, re-encoded as UTF-8; the result is kept only if it names an
    // existing file.
    const QByteArray transcoded = QString::fromLatin1(entry).toUtf8();
    return exists(transcoded) ? transcoded : entry;
}

QByteArray suffix_of(const QByteArray& path)
{
    const QByteArray name = path_file_name(path);
    const qsizetype dot = name.lastIndexOf('.');
    // Example: "Mix.M3U" gives "m3u"; a name without a dot gives an empty suffix.
    return dot < 0 ? QByteArray() : name.mid(dot + 1).toLower();
}

Result<QByteArray> read_file(const QByteArray& path)
{
    // Not blocking: a FIFO named .m3u must not hold the reader.
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Failure{QString::fromLocal8Bit(std::strerror(errno))};
    QByteArray bytes;
    QString reason;
    struct stat info;
    // Only a regular file of at most 16 MiB is read, into a buffer sized once from fstat.
    if (fstat(fd, &info) != 0)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(info.st_mode))
        reason = "not a regular file";
    else if (info.st_size > largest_playlist)
        reason = "too large for a playlist";
    else
        bytes.resize(qsizetype(info.st_size));
    qsizetype done = 0;
    while (reason.isEmpty() && done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, size_t(bytes.size() - done));
        // An interrupted read is retried; a zero-byte read before the buffer is full means the
        // file shrank since fstat.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            reason = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QString("the file got shorter");
        done += n > 0 ? n : 0;
    }
    close(fd);
    if (!reason.isEmpty())
        return Failure{reason};
    return bytes;
}

}

bool is_playlist(const QByteArray& path)
{
    const QByteArray suffix = suffix_of(path);
    return suffix == "m3u" || suffix == "m3u8" || suffix == "pls";
}

Playlist parse_playlist(const QByteArray& text, const QByteArray& folder, bool pls)
{
    const QList<QByteArray> lines = lines_of(text);
    return pls ? parse_pls(lines, folder) : parse_m3u(lines, folder);
}

Result<Playlist> read_playlist(const QByteArray& path)
{
    const Result<QByteArray> text = read_file(path);
    if (!text)
        return Failure{text.error()};
    const QByteArray suffix = suffix_of(path);
    // The folder comes from the absolute path, so relative entries resolve against the playlist's
    // own place, not the working directory.
    Playlist playlist = parse_playlist(*text, path_folder(absolute_path(path)), suffix == "pls");
    // .m3u8 is UTF-8 by definition.
    if (suffix != "m3u8") {
        for (QByteArray& entry : playlist.entries)
            entry = as_written_or_latin1(entry);
    }
    return playlist;
}
