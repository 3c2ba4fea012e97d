#include "support/pulse.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

namespace testpulse {

Server::Server(const QStringList& sinks)
{
    QDir(dir_.path()).mkpath("runtime");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own home and runtime directories, so it shares no pid file, cookie
    // or socket with any other server on the machine.
    env.insert("HOME", dir_.path());
    env.insert("XDG_RUNTIME_DIR", dir_.filePath("runtime"));
    env.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath("server.log"));
    // A start-up script rather than -L options: only a script can also set
    // the default sink, and the server reads it before it takes clients.
    QFile script(dir_.filePath("server.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        error_ = "cannot write the server script";
        return;
    }
    for (int i = 0; i < sinks.size(); ++i)
        script.write(
            QString("load-module module-null-sink sink_name=sink%1 sink_properties='device.description=\"%2\"'\n")
                .arg(i)
                .arg(sinks[i])
                .toUtf8());
    if (!sinks.isEmpty())
        script.write(QString("set-default-sink sink%1\n").arg(sinks.size() - 1).toUtf8());
    // The socket last: once it exists, the sinks do.
    script.write(
        ("load-module module-native-protocol-unix auth-anonymous=1 socket=" + dir_.filePath("native") + "\n").toUtf8());
    script.close();
    start();
}

void Server::start()
{
    QFile::remove(dir_.filePath("native"));
    const QStringList args{
        "-n", "--daemonize=no",          "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr",
        "-F", dir_.filePath("server.pa")};
    process_.start("pulseaudio", args);
    if (!process_.waitForStarted(5000)) {
        error_ = "pulseaudio did not start: " + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(dir_.filePath("native")) && clock.elapsed() < 10000
           && process_.state() == QProcess::Running)
        QThread::msleep(20);
    if (!QFileInfo::exists(dir_.filePath("native"))) {
        error_ = "pulseaudio made no socket";
        return;
    }
}

Server::~Server()
{
    kill();
}

bool Server::running() const
{
    return error_.isEmpty() && process_.state() == QProcess::Running;
}

QString Server::server() const
{
    return "unix:" + dir_.filePath("native");
}

QProcessEnvironment Server::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", server());
    return env;
}

bool Server::has_unread_input() const
{
    // ss reads the queues of the server's own sockets from the kernel; a
    // stopped server still has them.
    QProcess ss;
    ss.start("ss", {"-xapH"});
    if (!ss.waitForFinished(5000))
        return false;
    const QString owner = QString("pid=%1,").arg(pid());
    for (const QString& line : QString::fromLocal8Bit(ss.readAllStandardOutput()).split('\n')) {
        const QStringList fields = line.simplified().split(' ');
        if (line.contains(owner) && fields.size() > 2 && fields[2].toLongLong() > 0)
            return true;
    }
    return false;
}

void Server::restart()
{
    kill();
    error_.clear();
    start();
}

void Server::kill()
{
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}
