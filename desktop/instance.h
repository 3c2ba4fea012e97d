#ifndef VELORA_DESKTOP_INSTANCE_H
#define VELORA_DESKTOP_INSTANCE_H

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include "app/songpath.h"

class Mpris;

// One Velora per desktop session: a start that finds a running window on the
// session bus hands it its songs or, without one, has it raised.
// Returns true when the running window took the request, so this process
// can end. False when no Velora owns the name, there is no bus, the running
// window refused, or it did not take the request within `timeout_ms`: the
// caller then opens its own window, and the running one, should it wake up
// later, does nothing with the request (the reason in one debug line).
// With `add`, the songs join the running window's queue instead of
// replacing it.
// Runs an event loop for at most `timeout_ms`; call before the window exists.
bool hand_over_to_running(const QDBusConnection& bus, const SongPaths& songs, bool add = false, int timeout_ms = 5000);

// The running window's side of the hand-over, on the MPRIS object:
// org.velora.Velora.Instance.Open(as uris), file:// addresses (none: raise),
// and Enqueue(as uris), which adds them to the queue.
// GUI thread only.
class InstanceAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velora.Velora.Instance")

public:
    explicit InstanceAdaptor(Mpris* mpris);

public slots:
    // Refuses (InvalidArgs) what local_file_from_uri refuses; otherwise acts
    // once the sender confirms that it is still waiting.
    void Open(const QStringList& uris);
    void Enqueue(const QStringList& uris);

private:
    void receive(const QStringList& uris, bool add);
    void take(const SongPaths& paths, bool add);

    Mpris* mpris_;
};

#endif
