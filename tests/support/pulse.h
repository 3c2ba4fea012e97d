#ifndef VELORA_TESTS_PULSE_H
#define VELORA_TESTS_PULSE_H

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/engine.h"

// A PulseAudio server of the test's own, on a socket in a temporary
// directory, with one null sink per description given; the last is the
// default. Clients reach it through PULSE_SERVER=server().
namespace testpulse {

class Server
{
public:
    explicit Server(const QStringList& sinks);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // False when pulseaudio could not be started (the reason in error()).
    bool running() const;
    QString error() const { return error_; }
    QString server() const;
    // Environment for clients of this server.
    QProcessEnvironment environment() const;
    qint64 pid() const { return process_.processId(); }
    // Whether a client has sent the server something it has not read yet (a
    // request, or a connection not yet taken): while the server is stopped,
    // a client waiting on it.
    bool has_unread_input() const;
    // Ends the server at once, as a crash would (SIGKILL to its own PID).
    void kill();
    // Kills the server and starts a new one on the same socket, with the
    // same sinks, as a sound server that crashed and came back.
    void restart();

private:
    void start();

    QTemporaryDir dir_;
    QProcess process_;
    QString error_;
};

// SDL's pulseaudio driver pointed at `server` for the object's lifetime.
class SdlClient
{
public:
    explicit SdlClient(const Server& server)
        : driver_("SDL_AUDIODRIVER", "pulseaudio"), server_("PULSE_SERVER", server.server().toUtf8())
    {}

private:
    testengine::ScopedEnv driver_;
    testengine::ScopedEnv server_;
};

}

#endif
