/*
 * Shares the file-scope signal_pipe between the handler and the notifier; the pair is nonblocking
 * and close-on-exec, and if it cannot be made no handler is installed.
 */
#include "app/signals.h"

#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int)
{
    const char byte = 1;
    // Nothing to do on failure: a full pipe already holds a pending close.
    [[maybe_unused]] const ssize_t written = ::write(signal_pipe[1], &byte, 1);
}

}

void close_on_termination_signals(QWidget* window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signal_pipe) != 0) {
        std::perror("velora: no pipe for SIGINT and SIGTERM; they end the program at once");
        return;
    }
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window]() {
        char bytes[16];
        // Drains every pending byte, so several signals arriving together lead to one close and
        // old bytes do not wake the notifier again; the nonblocking socket ends the loop instead
        // of blocking it.
        while (::read(signal_pipe[0], bytes, sizeof bytes) > 0) {
        }
        window->close();
    });

    struct sigaction action = {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}
