/*
 * Reruns the current data row of the running test as the user nobody: it makes a temporary home
 * owned by nobody, points the home, XDG and temporary folder variables at it, and starts this same
 * test binary under setpriv with the row's name as its argument. The child's merged output and its
 * exit decide the returned Run.
 */
#include "support/asuser.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace testuser {

namespace {
// The uid of nobody on Linux, used as both uid and gid.
const uid_t nobody = 65534;
}

bool privileged()
{
    return ::geteuid() == 0;
}

Run current_row_as_nobody()
{
    Run run;
    QTemporaryDir home;
    const QByteArray path = QFile::encodeName(home.path());
    if (!home.isValid() || ::chown(path.constData(), nobody, nobody) != 0) {
        run.output = "cannot make a home folder for nobody";
        return run;
    }
    // Folders of root's (the build's settings folder, root's home) are closed
    // to nobody; everything the row writes goes under its own home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("TMPDIR", home.path());
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Given function:tag, QtTest runs only that function's row, so the child repeats this row
    // alone.
    const QString row = QString(QTest::currentTestFunction()) + ":" + QTest::currentDataTag();
    child.start("setpriv", {"--reuid=" + QString::number(nobody), "--regid=" + QString::number(nobody),
                            "--clear-groups", QCoreApplication::applicationFilePath(), row});
    // On timeout the child is killed and reaped before returning.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        run.output = "the row as nobody did not end within 120 s: " + QString::fromLocal8Bit(child.readAll());
        return run;
    }
    run.output = QString::fromLocal8Bit(child.readAll());
    // A crash fails the row even when its exit code reads 0.
    run.passed = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!run.passed)
        run.output = "as nobody: " + run.output;
    return run;
}

}
