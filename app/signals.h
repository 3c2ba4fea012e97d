#ifndef VELORA_APP_SIGNALS_H
#define VELORA_APP_SIGNALS_H

class QWidget;

// From now on SIGINT and SIGTERM close `window` from the event loop, as its
// close button does. The handler only writes a byte to a pipe (all that is
// safe in a signal handler); a socket notifier reads it on the GUI thread.
// Call once, on the GUI thread, with a window that outlives the event loop.
void close_on_termination_signals(QWidget* window);

#endif
