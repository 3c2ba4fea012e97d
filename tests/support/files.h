#ifndef VELORA_TESTS_FILES_H
#define VELORA_TESTS_FILES_H

#include <QByteArray>
#include <QString>

class QTemporaryDir;

// Files and programs the tests use from outside the code under test.
namespace testfiles {

// Writes `text` to `name` in `dir`; returns its path, or an empty string when
// it cannot be written.
QString write_file(const QTemporaryDir& dir, const QString& name, const QByteArray& text);

// The velora program of this build.
QString program();

}

#endif
