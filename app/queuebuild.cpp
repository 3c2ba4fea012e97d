#include "app/queuebuild.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSet>

#include <algorithm>
#include <mutex>

#include "app/playlist.h"
#include "sound/formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

bool has_audio_extension(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return std::any_of(std::begin(velora::audio_formats), std::end(velora::audio_formats),
                       [&](const velora::AudioFormat& f) { return suffix == QLatin1String(f.extension); });
}

// True when the container's header declares sound and no moving picture (a
// cover is a still one). Reads the header alone, decoding nothing: the moov
// box of an MP4.
bool holds_only_sound(const QString& path)
{
    // FFmpeg opens the path blocking: a FIFO or a device named .mp4 (from a
    // playlist or the command line) would hold the queue's thread for ever.
    if (!QFileInfo(path).isFile())
        return false;
    // A file that is no MP4 is an answer here, not an error for stderr; the
    // engine silences FFmpeg the same way once it opens a song.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return false;
    bool sound = false;
    bool picture = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            sound = true;
        else if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                 && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            picture = true;
    }
    avformat_close_input(&format);
    return sound && !picture;
}

// Playlists naming playlists: deeper than this is a loop or a mistake.
constexpr int deepest_playlist = 8;

// The C locale's collation compares code points and ignores numeric mode, so
// "10" would sort before "2"; there, English rules stand in.
QCollator name_collator()
{
    const QLocale system;
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

class Builder
{
public:
    QueueBuild result;

    void add(const QString& path, int depth)
    {
        const QFileInfo info(path);
        if (info.isDir())
            add_folder(info, depth);
        else if (is_playlist(path) && info.exists())
            add_playlist(path, depth);
        else if (info.exists() ? is_audio_file(path) : has_audio_extension(path))
            result.songs << info.absoluteFilePath();
        else
            ++result.skipped;
    }

private:
    void add_playlist(const QString& path, int depth)
    {
        QStringList entries;
        if (depth >= deepest_playlist || !read_playlist(path, entries)) {
            ++result.skipped;
            return;
        }
        for (const QString& entry : entries) {
            // Another scheme: a stream address, which Velora does not play.
            if (entry.contains("://"))
                ++result.skipped;
            else
                add(entry, depth + 1);
        }
    }

    // Files and subfolders sorted together by name, as a file manager lists
    // them: an album's bonus folder comes after its tracks "01" to "12".
    void add_folder(const QFileInfo& folder, int depth)
    {
        // A link back up the tree would list the same songs for ever; the
        // same folder given twice is listed twice.
        const QString canonical = folder.canonicalFilePath();
        if (open_folders_.contains(canonical))
            return;
        open_folders_.insert(canonical);
        QFileInfoList entries = QDir(folder.absoluteFilePath())
                                    .entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
        std::sort(entries.begin(), entries.end(), [this](const QFileInfo& a, const QFileInfo& b) {
            return collator_.compare(a.fileName(), b.fileName()) < 0;
        });
        for (const QFileInfo& entry : entries) {
            // A playlist beside the songs it lists would queue them twice.
            if (!entry.isDir() && is_playlist(entry.fileName()))
                ++result.skipped;
            else
                add(entry.absoluteFilePath(), depth);
        }
        open_folders_.remove(canonical);
    }

    QCollator collator_ = name_collator();
    // The folders being listed, from the outermost in.
    QSet<QString> open_folders_;
};

}

bool is_audio_file(const QString& path)
{
    if (has_audio_extension(path))
        return true;
    if (is_playlist(path))
        return false;
    // The name says video, but an MP4 may hold sound alone (as .m4a does).
    if (QFileInfo(path).suffix().toLower() == "mp4")
        return holds_only_sound(path);
    // Unknown names: a song saved without an extension is still a song.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.name().startsWith("audio/");
}

QueueBuild build_queue(const QStringList& inputs)
{
    Builder builder;
    for (const QString& input : inputs)
        builder.add(input, 0);
    return std::move(builder.result);
}
