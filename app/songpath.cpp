/*
 * Converts between raw file-system path bytes and QStrings, and splits and normalizes paths as
 * bytes. path_to_argument walks the bytes with utf8_length, copying each valid sequence as text
 * and turning each other byte into an escape character; argument_to_path reverses this by encoding
 * the text between escapes back to UTF-8. The folder, name and absolute-path helpers never decode
 * the bytes.
 */
#include "app/songpath.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

// Length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
int utf8_length(const QByteArray& bytes, qsizetype i)
{
    // Reads past the end give 0, which is neither a lead nor a continuation byte, so a sequence
    // cut off at the end is rejected.
    const auto byte = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes[k]) : 0u; };
    const uint lead = byte(i);
    if (lead < 0x80)
        return 1;
    const auto follows = [&](qsizetype k) { return (byte(k) & 0xc0) == 0x80; };
    if (lead >= 0xc2 && lead <= 0xdf)
        return follows(i + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        const uint second = byte(i + 1);
        // No overlong forms, no surrogates.
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second >= 0xa0))
            return 0;
        return follows(i + 1) && follows(i + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        const uint second = byte(i + 1);
        if ((lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second >= 0x90))
            return 0;
        return follows(i + 1) && follows(i + 2) && follows(i + 3) ? 4 : 0;
    }
    return 0;
}

constexpr char16_t escaped_byte = 0xdc00;

}

QString shown_path(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

QString path_to_argument(const QByteArray& path)
{
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size();) {
        const int n = utf8_length(path, i);
        if (n == 0) {
            // Example: a lone Latin-1 byte 0xe9 not followed by two continuation bytes becomes
            // U+DCE9.
            out += QChar(char16_t(escaped_byte + uchar(path[i])));
            ++i;
        } else {
            out += QString::fromUtf8(path.constData() + i, n);
            i += n;
        }
    }
    return out;
}

QByteArray argument_to_path(const QString& argument)
{
    QByteArray out;
    out.reserve(argument.size());
    qsizetype run = 0;
    // The loop runs one step past the end so the last run of text is flushed by the same branch as
    // runs before escapes.
    for (qsizetype i = 0; i <= argument.size(); ++i) {
        const bool end = i == argument.size();
        const char16_t c = end ? 0 : argument[i].unicode();
        // Bytes below 0x80 are always valid UTF-8, so only 0x80..0xff are escaped; the
        // high-surrogate test keeps the low half of a real surrogate pair in ordinary text from
        // being read as an escape.
        const bool escaped = !end && c >= escaped_byte + 0x80 && c <= escaped_byte + 0xff
                             && !(i > 0 && QChar::isHighSurrogate(argument[i - 1].unicode()));
        if (end || escaped) {
            out += argument.mid(run, i - run).toUtf8();
            if (escaped)
                out += char(c - escaped_byte);
            run = i + 1;
        }
    }
    return out;
}

QByteArray path_of_text(const QString& text)
{
    return QFile::encodeName(text);
}

SongPaths paths_of_text(const QStringList& texts)
{
    SongPaths paths;
    paths.reserve(texts.size());
    for (const QString& text : texts)
        paths << path_of_text(text);
    return paths;
}

QByteArray path_file_name(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray path_folder(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray absolute_path(const QByteArray& path)
{
    QByteArray whole = path;
    if (!path.startsWith('/')) {
        std::vector<char> cwd(4096);
        // getcwd fails with ERANGE while the buffer is short, so it doubles until the folder fits;
        // any other error returns the path as given, still relative.
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return path;
            cwd.resize(cwd.size() * 2);
        }
        whole = QByteArray(cwd.data()) + '/' + path;
    }
    QList<QByteArray> parts;
    for (const QByteArray& part : whole.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts << part;
    }
    return '/' + parts.join('/');
}
