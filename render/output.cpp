/*
 * Checks a render's output path before any work is done, and later moves the finished video into
 * place. check_output follows the path's symlinks and rejects the song itself, folders and other
 * non-regular files, unknown extensions, missing folders and over-long names. It records the muxer
 * to use and whether the target exists. The video goes to a PartFile, whose file is removed on
 * destruction unless keep() is called. replace_atomically then sets that file's mode and renames
 * it over the target.
 */
#include "render/output.h"

#include <QStringList>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "app/songpath.h"

namespace {

// The containers we write, each with H.264 and AAC, by extension; the muxer
// is the one `ffmpeg` picks for that extension.
struct Container {
    const char* extension;
    const char* format;
};
// The order here is the order of output_extensions' message, and the last entry is the one that
// gets "or".
constexpr Container containers[] = {{"mp4", "mp4"}, {"m4v", "ipod"}, {"mov", "mov"}, {"mkv", "matroska"}};

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// `path` with every symlink along its last component followed, as open()
// would: the result is what a write lands on.
Result<QByteArray> follow_links(const QByteArray& path)
{
    QByteArray target = absolute_path(path);
    // The kernel's own limit on links in a row (MAXSYMLINKS).
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        // A missing path, or one that is not a link, ends the walk, so a file yet to be created
        // comes back as it stands.
        if (::lstat(target.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return target;
        char buffer[PATH_MAX];
        // readlink does not terminate the buffer, so the returned length bounds the result.
        const ssize_t length = ::readlink(target.constData(), buffer, sizeof buffer - 1);
        if (length < 0) {
            return Failure{QString("cannot follow the link %1: %2").arg(shown_path(path), system_error(errno))};
        }
        const QByteArray points_to(buffer, int(length));
        // A relative link resolves against the folder holding the link: dir/a -> b gives dir/b.
        target = absolute_path(points_to.startsWith('/') ? points_to : path_folder(target) + '/' + points_to);
    }
    return Failure{QString("cannot follow the link %1: too many levels of links").arg(shown_path(path))};
}

// The extension of the path's last part, in lower case; "" when it has none.
QByteArray extension_of(const QByteArray& path)
{
    const QByteArray name = path_file_name(path);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QByteArray() : name.mid(dot + 1).toLower();
}

}

QString output_extensions()
{
    QStringList names;
    for (const Container& c : containers)
        names << QString(".") + c.extension;
    // All but the last are joined by commas, then "or" comes before the last: ".mp4, .m4v, .mov or
    // .mkv".
    return names.mid(0, names.size() - 1).join(", ") + " or " + names.last();
}

Result<OutputPath> check_output(const QByteArray& song, const QByteArray& output, bool overwrite)
{
    const QString shown = shown_path(output);
    const Result<QByteArray> followed = follow_links(output);
    if (!followed)
        return Failure{followed.error()};
    OutputPath path;
    path.target = *followed;
    struct stat existing {};
    path.exists = ::stat(path.target.constData(), &existing) == 0;
    if (path.exists) {
        struct stat source {};
        // Device and inode identify the song however the two paths are spelt; a song that cannot
        // be stat'd is not compared.
        if (::stat(song.constData(), &source) == 0 && source.st_dev == existing.st_dev
            && source.st_ino == existing.st_ino) {
            return Failure{QString("will not write %1: it is the song itself").arg(shown)};
        }
        if (S_ISDIR(existing.st_mode)) {
            return Failure{
                QString(
                    "will not write %1: it is a folder (with one song, -o names the video file; DIR/ names a folder)")
                    .arg(shown)};
        }
        if (!S_ISREG(existing.st_mode)) {
            return Failure{
                QString("will not write %1: it is not a regular file (a device, a FIFO or a socket)").arg(shown)};
        }
    }

    // The extension is taken from the name as given, not from the followed target, so a link named
    // x.mp4 is accepted whatever it points to.
    const QByteArray extension = extension_of(output);
    path.format.clear();
    for (const Container& c : containers)
        if (extension == c.extension)
            path.format = c.format;
    if (path.format.isEmpty()) {
        return Failure{
            QString("cannot write %1: the video file's name must end in %2").arg(shown, output_extensions())};
    }

    // This is the followed target's folder, since that is where the rename lands.
    const QByteArray folder = path_folder(path.target);
    struct stat folder_status {};
    if (::stat(folder.constData(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
        return Failure{QString("cannot write %1: no folder %2").arg(shown, shown_path(folder))};
    }
    // pathconf returns -1 when there is no limit, and then only PATH_MAX is checked.
    const long name_max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if ((name_max > 0 && path_file_name(path.target).size() > name_max) || path.target.size() >= PATH_MAX) {
        return Failure{QString("cannot write %1: %2").arg(shown, system_error(ENAMETOOLONG))};
    }
    // This check comes last, so an existing folder or device is reported as what it is rather than
    // as merely existing.
    if (path.exists && !overwrite) {
        return Failure{QString("%1 exists already; --overwrite (or -y) replaces it").arg(shown)};
    }
    return path;
}

PartFile::~PartFile()
{
    if (!path_.isEmpty())
        ::unlink(path_.constData());
}

Result<> PartFile::create(const QByteArray& folder)
{
    QByteArray name = folder + "/.velora-XXXXXX.part";
    // mkstemps fills in the six Xs, keeps the 5-character ".part" suffix, and creates the file
    // only if the name is new.
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
        return Failure{QString("cannot write to %1: %2").arg(shown_path(folder), system_error(errno))};
    }
    ::close(fd);
    // The path is stored only after creation succeeds, so a failed create leaves the destructor
    // nothing to remove.
    path_ = name;
    return {};
}

Result<> replace_atomically(const QByteArray& written, const OutputPath& path, const QByteArray& shown)
{
    // The temporary file was private to us.
    struct stat old {};
    mode_t mode = 0;
    if (path.exists && ::stat(path.target.constData(), &old) == 0) {
        // The replaced file's permission bits are kept, setuid and sticky included; 07777 drops
        // the file type.
        mode = old.st_mode & 07777;
    } else {
        // The umask can only be read by setting it, so it is set to 0 and restored at once; umask
        // 022 then gives 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // chmod comes before rename, so the file appears under its final name with its final mode
    // already set.
    if (::chmod(written.constData(), mode) != 0 || std::rename(written.constData(), path.target.constData()) != 0) {
        return Failure{QString("cannot write %1: %2").arg(shown_path(shown), system_error(errno))};
    }
    return {};
}
