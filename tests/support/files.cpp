/*
 * Writes a file into a temporary folder, returning its path or an empty string on failure, and
 * finds the built program through VELORA_BINARY_DIR.
 */
#include "support/files.h"

#include <QFile>
#include <QTemporaryDir>

namespace testfiles {

QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return {};
    return file.fileName();
}

QString program()
{
    return qEnvironmentVariable("VELORA_BINARY_DIR") + "/velora";
}

}
