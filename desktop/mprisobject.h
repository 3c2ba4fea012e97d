#ifndef VELORA_DESKTOP_MPRISOBJECT_H
#define VELORA_DESKTOP_MPRISOBJECT_H

#include <QDBusVirtualObject>

class Mpris;

// The player's object on the bus, answering every call itself: Qt's property
// adaptors cannot refuse a Properties.Set, so a LoopStatus of "Bogus", a
// Shuffle given a string or a Rate of 0 would be taken or ignored without a
// word. Calls go to the adaptors' slots and properties (MprisRoot,
// MprisPlayer, InstanceAdaptor) as Qt's own dispatch would, and Set is
// checked first (Mpris::check_value). GUI thread.
class MprisObject : public QDBusVirtualObject
{
public:
    explicit MprisObject(Mpris* mpris);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QObject* adaptor_of(const QString& interface) const;
    // Properties.Get, GetAll and Set; the reply or error to send.
    QDBusMessage property_call(const QDBusMessage& message);
    // A method of an adaptor; false when there is none of that name and
    // those arguments.
    bool method_call(const QDBusMessage& message);

    Mpris* mpris_;
};

#endif
