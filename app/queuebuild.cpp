#include "app/queuebuild.h"

#include <QCollator>
#include <QLocale>
#include <QString>
#include <QMimeDatabase>
#include <set>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "app/playlist.h"
#include "sound/formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

bool is_regular_file(const QByteArray& path)
{
    struct stat info;
    return stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode);
}

void quiet_ffmpeg_log()
{
    // A file that is no MP4 is an answer here, not an error for stderr; the
    // engine silences FFmpeg the same way once it opens a song.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
}

namespace {

QByteArray suffix_of(const QByteArray& path)
{
    const QByteArray name = path_file_name(path);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.mid(dot + 1).toLower();
}

bool has_audio_extension(const QByteArray& path)
{
    const QByteArray suffix = suffix_of(path);
    return std::any_of(std::begin(velora::audio_formats), std::end(velora::audio_formats),
                       [&](const velora::AudioFormat& f) { return suffix == f.extension; });
}

// True when the container's header declares sound and no moving picture (a
// cover is a still one). Reads the header alone, decoding nothing: the moov
// box of an MP4.
bool holds_only_sound(const QByteArray& path)
{
    // FFmpeg opens the path blocking: a FIFO or a device named .mp4 (from a
    // playlist or the command line) would hold the queue's thread for ever.
    if (!is_regular_file(path))
        return false;
    quiet_ffmpeg_log();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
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

// The first bytes of a regular file, for a guess by content.
QByteArray head_of(const QByteArray& path)
{
    const int fd = open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray head;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        head.resize(4096);
        const ssize_t n = read(fd, head.data(), size_t(head.size()));
        head.resize(n > 0 ? n : 0);
    }
    close(fd);
    return head;
}

// Playlists naming playlists: deeper than this is a mistake.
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

// The kernel's views of processes, devices and drivers: endless (every
// process's root and working folder lead back to /) and no songs in them.
bool is_system_view(int fd, const QByteArray& path)
{
    struct statfs fs;
    if (fstatfs(fd, &fs) == 0
        && (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC || fs.f_type == DEVPTS_SUPER_MAGIC))
        return true;
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.constData(), nullptr), &std::free);
    if (!real)
        return false;
    const QByteArray canonical(real.get());
    for (const char* view : {"/proc", "/sys", "/dev"}) {
        if (canonical == view || canonical.startsWith(QByteArray(view) + '/'))
            return true;
    }
    return false;
}

// A file's identity, whatever the path to it.
using FileId = std::pair<dev_t, ino_t>;

struct Entry {
    QByteArray name;
    QString shown;
};

class Builder
{
public:
    Builder(QueueBuildControl* control, int limit) : control_(control), limit_(limit) {}

    QueueBuild result;

    // Each input the user gives is built as one: a folder named twice is
    // listed twice, as it was asked.
    void add_input(const QByteArray& path)
    {
        seen_.clear();
        add(path, 0);
    }

    // Files, folders and playlists as the user or a playlist names them.
    void add(const QByteArray& path, int depth)
    {
        if (stopped())
            return;
        struct stat info;
        const bool found = stat(path.constData(), &info) == 0;
        if (found && S_ISDIR(info.st_mode))
            add_folder(path);
        else if (found && is_playlist(path))
            add_playlist(path, info, depth);
        else if (found ? is_audio_file(path) : has_audio_extension(path))
            add_song(path);
        else
            ++result.skipped;
    }

private:
    bool stopped() { return result.limit_reached || (control_ && control_->cancelled.load(std::memory_order_relaxed)); }

    void add_song(const QByteArray& path)
    {
        if (result.songs.size() >= limit_) {
            result.limit_reached = true;
            return;
        }
        result.songs << absolute_path(path);
        if (control_)
            control_->found.store(int(result.songs.size()), std::memory_order_relaxed);
    }

    void add_playlist(const QByteArray& path, const struct stat& info, int depth)
    {
        // A playlist that names itself, or two that name each other, give
        // their songs once.
        if (!seen_.insert({info.st_dev, info.st_ino}).second)
            return;
        Playlist playlist;
        if (depth >= deepest_playlist || !read_playlist(path, playlist)) {
            ++result.skipped;
            return;
        }
        result.skipped += playlist.refused;
        for (const QByteArray& entry : std::as_const(playlist.entries))
            add(entry, depth + 1);
    }

    // Files and subfolders sorted together by name, as a file manager lists
    // them: an album's bonus folder comes after its tracks "01" to "12".
    void add_folder(const QByteArray& path)
    {
        const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            ++result.unreadable;
            return;
        }
        struct stat info;
        // However many links lead to a folder, its songs are queued once.
        if (fstat(fd, &info) != 0 || !seen_.insert({info.st_dev, info.st_ino}).second || is_system_view(fd, path)) {
            close(fd);
            return;
        }
        QList<Entry> entries;
        if (!list_folder(fd, entries)) {
            ++result.unreadable;
            return;
        }
        std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) {
            const int by_name = collator_.compare(a.shown, b.shown);
            return by_name != 0 ? by_name < 0 : a.name < b.name;
        });
        const QByteArray prefix = path.endsWith('/') ? path : path + '/';
        for (const Entry& entry : std::as_const(entries)) {
            if (stopped())
                return;
            const QByteArray child = prefix + entry.name;
            struct stat child_info;
            if (stat(child.constData(), &child_info) != 0)
                ++result.skipped;
            else if (S_ISDIR(child_info.st_mode))
                add_folder(child);
            // A playlist beside the songs it lists would queue them twice.
            else if (!S_ISREG(child_info.st_mode) || is_playlist(child) || !is_audio_file(child))
                ++result.skipped;
            else
                add_song(child);
        }
    }

    // The names in the folder open as `fd`, hidden ones left out; takes fd.
    bool list_folder(int fd, QList<Entry>& entries)
    {
        DIR* folder = fdopendir(fd);
        if (!folder) {
            close(fd);
            return false;
        }
        bool complete = true;
        for (;;) {
            errno = 0;
            const dirent* e = readdir(folder);
            if (!e) {
                complete = errno == 0;
                break;
            }
            if (e->d_name[0] == '.' || stopped())
                continue;
            const QByteArray name(e->d_name);
            entries.append({name, shown_path(name)});
        }
        closedir(folder);
        return complete;
    }

    QueueBuildControl* control_;
    const int limit_;
    QCollator collator_ = name_collator();
    // Folders listed and playlists read for the input being built.
    std::set<FileId> seen_;
};

}

bool is_audio_file(const QByteArray& path)
{
    if (has_audio_extension(path))
        return true;
    if (is_playlist(path))
        return false;
    // The name says video, but an MP4 may hold sound alone (as .m4a does).
    if (suffix_of(path) == "mp4")
        return holds_only_sound(path);
    // Unknown names: a song saved without an extension is still a song.
    const QMimeType type = QMimeDatabase().mimeTypeForFileNameAndData(shown_path(path_file_name(path)), head_of(path));
    return type.name().startsWith("audio/");
}

QueueBuild build_queue(const SongPaths& inputs, QueueBuildControl* control, int limit)
{
    Builder builder(control, limit);
    for (const QByteArray& input : inputs)
        builder.add_input(input);
    return std::move(builder.result);
}

QStringList queue_build_notes(const QueueBuild& build)
{
    QStringList notes;
    if (build.limit_reached)
        notes << QString("Queued the first %1 songs: a queue holds no more")
                     .arg(QLocale(QLocale::English).toString(int(build.songs.size())));
    if (build.skipped == 1)
        notes << "Skipped 1 file that is not audio";
    else if (build.skipped > 1)
        notes << QString("Skipped %1 files that are not audio").arg(build.skipped);
    if (build.unreadable > 0)
        notes << QString("%1 songs skipped: folder not readable").arg(build.unreadable);
    return notes;
}
