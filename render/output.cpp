#include "render/output.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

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
Result<QString> follow_links(const QString& path)
{
    QString target = QFileInfo(path).absoluteFilePath();
    // The kernel's own limit on links in a row (MAXSYMLINKS).
    for (int hops = 0; hops < 40; ++hops) {
        const QByteArray name = QFile::encodeName(target);
        struct stat link {};
        if (::lstat(name.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return target;
        char buffer[PATH_MAX];
        const ssize_t length = ::readlink(name.constData(), buffer, sizeof buffer - 1);
        if (length < 0)
            return Failure{QString("cannot follow the link %1: %2").arg(path, system_error(errno))};
        const QString points_to = QFile::decodeName(QByteArray(buffer, int(length)));
        target = QDir::cleanPath(QFileInfo(target).absoluteDir().absoluteFilePath(points_to));
    }
    return Failure{QString("cannot follow the link %1: too many levels of links").arg(path)};
}

}

QString output_extensions()
{
    QStringList names;
    for (const Container& c : containers)
        names << QString(".") + c.extension;
    return names.mid(0, names.size() - 1).join(", ") + " or " + names.last();
}

Result<OutputPath> check_output(const QString& song, const QString& output, bool overwrite)
{
    const Result<QString> followed = follow_links(output);
    if (!followed)
        return Failure{followed.error()};
    OutputPath path;
    path.target = *followed;
    const QByteArray target_name = QFile::encodeName(path.target);
    struct stat existing {};
    path.exists = ::stat(target_name.constData(), &existing) == 0;
    if (path.exists) {
        struct stat source {};
        if (::stat(QFile::encodeName(song).constData(), &source) == 0 && source.st_dev == existing.st_dev
            && source.st_ino == existing.st_ino) {
            return Failure{QString("will not write %1: it is the song itself").arg(output)};
        }
        if (S_ISDIR(existing.st_mode)) {
            return Failure{
                QString(
                    "will not write %1: it is a folder (with one song, -o names the video file; DIR/ names a folder)")
                    .arg(output)};
        }
        if (!S_ISREG(existing.st_mode)) {
            return Failure{
                QString("will not write %1: it is not a regular file (a device, a FIFO or a socket)").arg(output)};
        }
    }

    const QString extension = QFileInfo(output).suffix().toLower();
    for (const Container& c : containers)
        if (extension == c.extension)
            path.format = c.format;
    if (path.format.isEmpty()) {
        return Failure{
            QString("cannot write %1: the video file's name must end in %2").arg(output, output_extensions())};
    }

    const QFileInfo target(path.target);
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    struct stat folder_status {};
    if (::stat(folder.constData(), &folder_status) != 0 || !S_ISDIR(folder_status.st_mode))
        return Failure{QString("cannot write %1: no folder %2").arg(output, target.absolutePath())};
    const long name_max = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if ((name_max > 0 && QFile::encodeName(target.fileName()).size() > name_max) || target_name.size() >= PATH_MAX)
        return Failure{QString("cannot write %1: %2").arg(output, system_error(ENAMETOOLONG))};
    if (path.exists && !overwrite)
        return Failure{QString("%1 exists already; --overwrite (or -y) replaces it").arg(output)};
    return path;
}

Result<> replace_atomically(const QString& written, const OutputPath& path, const QString& shown)
{
    const QByteArray from = QFile::encodeName(written);
    const QByteArray to = QFile::encodeName(path.target);
    // The temporary file was private to us.
    struct stat old {};
    mode_t mode = 0;
    if (path.exists && ::stat(to.constData(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::chmod(from.constData(), mode) != 0 || std::rename(from.constData(), to.constData()) != 0)
        return Failure{QString("cannot write %1: %2").arg(shown, system_error(errno))};
    return {};
}
