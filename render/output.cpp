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
constexpr Container containers[] = {{"mp4", "mp4"}, {"m4v", "ipod"}, {"mov", "mov"}, {"mkv", "matroska"}};

QString system_error(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// `path` with every symlink along its last component followed, as open()
// would: the result is what a write lands on.
bool follow_links(const QByteArray& path, QByteArray& target, QString& error)
{
    target = absolute_path(path);
    // The kernel's own limit on links in a row (MAXSYMLINKS).
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(target.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return true;
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(target.constData(), buffer, sizeof buffer - 1);
        if (length < 0) {
            error = QString("cannot follow the link %1: %2").arg(shown_path(path), system_error(errno));
            return false;
        }
        const QByteArray points_to(buffer, int(length));
        target = absolute_path(points_to.startsWith('/') ? points_to : path_folder(target) + '/' + points_to);
    }
    error = QString("cannot follow the link %1: too many levels of links").arg(shown_path(path));
    return false;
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
    return names.mid(0, names.size() - 1).join(", ") + " or " + names.last();
}

bool check_output(const QByteArray& song, const QByteArray& output, bool overwrite, OutputPath& path, QString& error)
{
    const QString shown = shown_path(output);
    if (!follow_links(output, path.target, error))
        return false;
    struct stat existing {};
    path.exists = ::stat(path.target.constData(), &existing) == 0;
    if (path.exists) {
        struct stat source {};
        if (::stat(song.constData(), &source) == 0 && source.st_dev == existing.st_dev
            && source.st_ino == existing.st_ino) {
            error = QString("will not write %1: it is the song itself").arg(shown);
            return false;
        }
        if (S_ISDIR(existing.st_mode)) {
            error =
                QString(
                    "will not write %1: it is a folder (with one song, -o names the video file; DIR/ names a folder)")
                    .arg(shown);
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            error = QString("will not write %1: it is not a regular file (a device, a FIFO or a socket)").arg(shown);
            return false;
        }
    }

    const QByteArray extension = extension_of(output);
    path.format.clear();
    for (const Container& c : containers)
        if (extension == c.extension)
            path.format = c.format;
    if (path.format.isEmpty()) {
        error = QString("cannot write %1: the video file's name must end in %2").arg(shown, output_extensions());
        return false;
    }

    const QByteArray folder = path_folder(path.target);
    struct stat folder_status {};
    if (::stat(folder.constData(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode)) {
        error = QString("cannot write %1: no folder %2").arg(shown, shown_path(folder));
        return false;
    }
    const long name_max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if ((name_max > 0 && path_file_name(path.target).size() > name_max) || path.target.size() >= PATH_MAX) {
        error = QString("cannot write %1: %2").arg(shown, system_error(ENAMETOOLONG));
        return false;
    }
    if (path.exists && !overwrite) {
        error = QString("%1 exists already; --overwrite (or -y) replaces it").arg(shown);
        return false;
    }
    return true;
}

PartFile::~PartFile()
{
    if (!path_.isEmpty())
        ::unlink(path_.constData());
}

bool PartFile::create(const QByteArray& folder, QString& error)
{
    QByteArray name = folder + "/.velora-XXXXXX.part";
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
        error = QString("cannot write to %1: %2").arg(shown_path(folder), system_error(errno));
        return false;
    }
    ::close(fd);
    path_ = name;
    return true;
}

bool replace_atomically(const QByteArray& written, const OutputPath& path, const QByteArray& shown, QString& error)
{
    // The temporary file was private to us.
    struct stat old {};
    mode_t mode = 0;
    if (path.exists && ::stat(path.target.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(written.constData(), mode) != 0 || std::rename(written.constData(), path.target.constData()) != 0) {
        error = QString("cannot write %1: %2").arg(shown_path(shown), system_error(errno));
        return false;
    }
    return true;
}
