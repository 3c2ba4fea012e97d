#include "desktop/fileuri.h"

#include <QUrl>

namespace {

// An 8 MB address is not echoed back whole.
QString shown(const QString& uri)
{
    const int most = 200;
    return uri.size() <= most ? uri : uri.left(most) + QString::fromUtf8("\u2026");
}

}

bool local_file_from_uri(const QString& uri, QString& path, QString& error)
{
    if (uri.size() > max_file_uri_length) {
        error = QString("The address is %1 characters long; Velora takes at most %2: %3")
                    .arg(uri.size())
                    .arg(max_file_uri_length)
                    .arg(shown(uri));
        return false;
    }
    const QUrl url(uri, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme() != "file") {
        error = "Velora opens local files only (file:// URIs): " + shown(uri);
        return false;
    }
    // toLocalFile() turns file://host/x into //host/x, which Linux reads as /host/x.
    if (!url.host().isEmpty() && url.host() != "localhost") {
        error = "Velora opens files of this computer only, not of " + url.host() + ": " + shown(uri);
        return false;
    }
    const QString decoded = url.path(QUrl::FullyDecoded);
    // The file name ends at the first NUL once it is handed to the system,
    // which would open another file than the one named.
    if (decoded.contains(QChar(0))) {
        error = "The address holds a NUL character (%00): " + shown(uri);
        return false;
    }
    // Relative to the working folder of whichever Velora gets it.
    if (!decoded.startsWith('/')) {
        error = "The address is not an absolute path (file:///...): " + shown(uri);
        return false;
    }
    path = decoded;
    return true;
}
