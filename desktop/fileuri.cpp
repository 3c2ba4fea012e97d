#include "desktop/fileuri.h"

#include "app/songpath.h"

namespace {

// An 8 MB address is not echoed back whole.
QString shown_uri(const QByteArray& uri)
{
    const int most = 200;
    const QString text = shown_path(uri.left(most));
    return uri.size() <= most ? text : text + QString::fromUtf8("\u2026");
}

Failure too_long(qsizetype length, const QByteArray& head)
{
    return {QString("The address is %1 characters long; Velora takes at most %2: %3")
                .arg(length)
                .arg(max_file_uri_length)
                .arg(shown_uri(head))};
}

}

Result<QByteArray> local_file_from_uri(const QByteArray& uri)
{
    if (uri.size() > max_file_uri_length)
        return too_long(uri.size(), uri);
    if (!uri.left(5).toLower().startsWith("file:"))
        return Failure{"Velora opens local files only (file:// URIs): " + shown_uri(uri)};
    QByteArray rest = uri.mid(5);
    if (rest.startsWith("//")) {
        const qsizetype slash = rest.indexOf('/', 2);
        const QByteArray host = rest.mid(2, slash < 0 ? -1 : slash - 2);
        // Read as a path, file://host/x would be //host/x, which Linux takes as /host/x.
        if (!host.isEmpty() && host.toLower() != "localhost")
            return Failure{"Velora opens files of this computer only, not of " + shown_path(host) + ": "
                           + shown_uri(uri)};
        rest = slash < 0 ? QByteArray() : rest.mid(slash);
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(rest);
    // The file name ends at the first NUL once it is handed to the system,
    // which would open another file than the one named.
    if (decoded.contains('\0'))
        return Failure{"The address holds a NUL character (%00): " + shown_uri(uri)};
    // Relative to the working folder of whichever Velora gets it.
    if (!decoded.startsWith('/'))
        return Failure{"The address is not an absolute path (file:///...): " + shown_uri(uri)};
    return decoded;
}

Result<QByteArray> local_file_from_uri(const QString& uri)
{
    // Checked before the copy to UTF-8 that an 8 MB address would cost.
    if (uri.size() > max_file_uri_length)
        return too_long(uri.size(), uri.left(max_file_uri_length).toUtf8());
    return local_file_from_uri(uri.toUtf8());
}

QString file_uri_of_path(const QByteArray& path)
{
    return QString::fromLatin1("file://" + path.toPercentEncoding("/"));
}
