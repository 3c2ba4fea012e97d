/*
 * Finds a song's cover picture and copies it into a cache folder under a name derived from its
 * bytes. cover_file first asks libavformat for a stream flagged as an attached picture, then falls
 * back to the cover file names in the song's folder, and passes whichever Picture it gets to
 * keep_copy. Empty data means "no picture" throughout, so each step returns a default Picture on
 * any failure.
 */
#include "desktop/cover.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <iterator>
#include <memory>

#include "app/songpath.h"

namespace {

// Larger files beside a song are no cover worth sending.
constexpr qint64 largest_cover = 32 * 1024 * 1024;

// The names looked for beside a song, the first found winning.
const char* const cover_names[] = {"cover.jpg", "folder.jpg"};

struct Picture {
    QByteArray data;
    // With its dot: ".jpg", ".png".
    const char* extension = ".jpg";
};

// Any codec not listed here, JPEG included, gives ".jpg".
const char* extension_of(AVCodecID codec)
{
    switch (codec) {
    case AV_CODEC_ID_PNG:
        return ".png";
    case AV_CODEC_ID_BMP:
        return ".bmp";
    case AV_CODEC_ID_GIF:
        return ".gif";
    case AV_CODEC_ID_WEBP:
        return ".webp";
    default:
        return ".jpg";
    }
}

Picture embedded_picture(const QByteArray& song_path)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, song_path.constData(), nullptr, nullptr) < 0)
        return {};
    // The unique_ptr closes the input on every return, including the one inside the loop.
    // avformat_close_input takes a pointer to the pointer, so a lambda adapts it to the deleter's
    // signature.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(
        opened, [](AVFormatContext* f) { avformat_close_input(&f); });
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        // Only the first stream that is flagged as an attached picture and has data is used. Any
        // later one is ignored.
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        // The packet's bytes are copied into the QByteArray, so they stay valid after the format
        // context is closed.
        return {QByteArray(reinterpret_cast<const char*>(stream->attached_pic.data), stream->attached_pic.size),
                extension_of(stream->codecpar->codec_id)};
    }
    return {};
}

QByteArray read_small_file(const QByteArray& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.constData(), "rb"), std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0)
        return {};
    const long size = std::ftell(file.get());
    // A failed ftell (-1), an empty file or one over largest_cover all give empty data, which
    // callers read as no picture.
    if (size <= 0 || size > largest_cover || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return {};
    QByteArray data(size, Qt::Uninitialized);
    // A short read, such as from a file that shrank after ftell, also gives empty data.
    if (std::fread(data.data(), 1, size_t(size), file.get()) != size_t(size))
        return {};
    return data;
}

// The folder is read as bytes: its other names may not be UTF-8.
Picture picture_beside(const QByteArray& song_path)
{
    const QByteArray folder = path_folder(absolute_path(song_path));
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.constData()), closedir);
    if (!dir)
        return {};
    // There is one slot per name, filled by the first directory entry that matches it. strcasecmp
    // makes "Cover.JPG" match. The order of the slots, not the directory's order, sets which file
    // wins, so cover.jpg beats folder.jpg.
    QByteArray found[std::size(cover_names)];
    while (const dirent* entry = readdir(dir.get())) {
        for (size_t i = 0; i < std::size(cover_names); ++i)
            if (found[i].isEmpty() && strcasecmp(entry->d_name, cover_names[i]) == 0)
                found[i] = folder + '/' + entry->d_name;
    }
    for (const QByteArray& path : found) {
        if (path.isEmpty())
            continue;
        const QByteArray data = read_small_file(path);
        if (!data.isEmpty())
            return {data, ".jpg"};
    }
    return {};
}

QString keep_copy(const Picture& picture, const QString& folder)
{
    // The same bytes always give the same 40-hex-digit SHA-1 name. A cover shared by an album's
    // songs is therefore written once, and an existing file is reused without being rewritten.
    const QString name = QCryptographicHash::hash(picture.data, QCryptographicHash::Sha1).toHex() + picture.extension;
    const QString path = QDir(folder).filePath(name);
    if (QFile::exists(path))
        return path;
    if (!QDir().mkpath(folder))
        return {};
    // Whole or not at all: a client may read it the moment it is named.
    QSaveFile file(path);
    // QSaveFile discards its temporary file unless commit succeeds, so a failed write leaves no
    // partial file under the final name.
    if (!file.open(QIODevice::WriteOnly) || file.write(picture.data) != picture.data.size() || !file.commit())
        return {};
    return path;
}

}

QString cover_file(const QByteArray& song_path, const QString& folder)
{
    Picture picture = embedded_picture(song_path);
    if (picture.data.isEmpty())
        picture = picture_beside(song_path);
    if (picture.data.isEmpty())
        return {};
    return keep_copy(picture, folder);
}

QString cover_folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/covers";
}
