#ifndef VELORA_DESKTOP_INSTANCE_H
#define VELORA_DESKTOP_INSTANCE_H

#include <QDBusConnection>
#include <QString>

// One Velora per desktop session: a start that finds a running window on the
// session bus hands it its song (OpenUri) or, without a song, raises it.
// Returns true when the running window took the request, so this process
// can end. False when no Velora owns the name, there is no bus, or the call
// failed (the reason in one debug line): the caller then opens its own window.
// Blocks for at most `timeout_ms`; call before the window exists.
bool hand_over_to_running(const QDBusConnection& bus, const QString& song, int timeout_ms = 5000);

#endif
