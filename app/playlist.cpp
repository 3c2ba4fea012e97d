#include "app/playlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

namespace {

// Playlists are small; a bigger file is not one.
constexpr qint64 largest_playlist = 16 * 1024 * 1024;

// .m3u8 is UTF-8 by definition; plain .m3u was written in the system's
// 8-bit code page by older players, so text that is not valid UTF-8 is
// taken as Latin-1 rather than losing its accented names.
QString decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    return text;
}

// A playlist entry as a path or address: relative paths against `folder`.
QString resolve(const QString& entry, const QDir& folder)
{
    const QString e = entry.trimmed();
    if (e.isEmpty())
        return {};
    // "C:\..." or "/..." is a path; "file:..." and "http://..." are addresses.
    static const QRegularExpression scheme("^[A-Za-z][A-Za-z0-9+.-]+:");
    if (scheme.match(e).hasMatch()) {
        const QUrl url(e, QUrl::TolerantMode);
        return url.isLocalFile() ? url.toLocalFile() : e;
    }
    return QDir::cleanPath(folder.absoluteFilePath(QDir::fromNativeSeparators(e)));
}

QStringList read_m3u(const QString& text, const QDir& folder)
{
    QStringList entries;
    for (const QString& line : text.split(QRegularExpression("\r\n|\n|\r"))) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        entries << resolve(line, folder);
    }
    return entries;
}

QStringList read_pls(const QString& text, const QDir& folder)
{
    // FileN lines, ordered by N whatever order they stand in.
    static const QRegularExpression file_line("^\\s*File(\\d+)\\s*=(.*)$", QRegularExpression::CaseInsensitiveOption);
    QMap<qint64, QString> numbered;
    for (const QString& line : text.split(QRegularExpression("\r\n|\n|\r"))) {
        const QRegularExpressionMatch m = file_line.match(line);
        if (m.hasMatch()) {
            const QString entry = resolve(m.captured(2), folder);
            if (!entry.isEmpty())
                numbered.insert(m.captured(1).toLongLong(), entry);
        }
    }
    return numbered.values();
}

}

bool is_playlist(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "m3u" || suffix == "m3u8" || suffix == "pls";
}

bool read_playlist(const QString& path, QStringList& entries, QString* error)
{
    QFile file(path);
    if (file.size() > largest_playlist) {
        if (error)
            *error = "too large for a playlist";
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QString text = decode(file.readAll());
    const QDir folder = QFileInfo(path).absoluteDir();
    entries = QFileInfo(path).suffix().toLower() == "pls" ? read_pls(text, folder) : read_m3u(text, folder);
    return true;
}
