// What the desktop tests share: the desktop's side of the bus, two test
// songs and a shown window offered on the bus.
#ifndef VELORA_TESTS_DESKTOP_WINDOWONBUS_H
#define VELORA_TESTS_DESKTOP_WINDOWONBUS_H

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindow.h"
#include "desktop/mpris.h"
#include "support/audiofiles.h"

inline const QString root_interface = "org.mpris.MediaPlayer2";
inline const QString player_interface = "org.mpris.MediaPlayer2.Player";

// The desktop's side: a connection of its own, so every call crosses the bus.
class Client : public QObject
{
    Q_OBJECT

public:
    explicit Client(const QString& service = Mpris::service)
        : service_(service), bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "client-" + service))
    {
        bus_.connect(service_, Mpris::object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged", this,
                     SLOT(on_properties_changed(QString, QVariantMap, QStringList)));
        bus_.connect(service_, Mpris::object_path, player_interface, "Seeked", this, SLOT(on_seeked(qlonglong)));
    }
    ~Client() override { QDBusConnection::disconnectFromBus(bus_.name()); }

    // Calls a method and waits for its reply with the event loop running, as
    // the window answers on this thread.
    QDBusMessage call(const QString& interface, const QString& method, const QVariantList& args = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(service_, Mpris::object_path, interface, method);
        message.setArguments(args);
        QDBusPendingCall pending = bus_.asyncCall(message, 5000);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, 6000))
            return QDBusMessage::createError("test.Timeout", "no reply");
        return pending.reply();
    }
    QVariant property(const QString& interface, const QString& name)
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {interface, name});
        if (reply.type() != QDBusMessage::ReplyMessage)
            return {};
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    QDBusMessage set_property(const QString& interface, const QString& name, const QVariant& value)
    {
        return call("org.freedesktop.DBus.Properties", "Set",
                    {interface, name, QVariant::fromValue(QDBusVariant(value))});
    }
    // Metadata arrives as a D-Bus argument; this unpacks it into plain values.
    QVariantMap metadata()
    {
        const QDBusMessage reply = call("org.freedesktop.DBus.Properties", "Get", {player_interface, "Metadata"});
        const QDBusArgument argument =
            reply.arguments().value(0).value<QDBusVariant>().variant().value<QDBusArgument>();
        QVariantMap map;
        argument >> map;
        return map;
    }

    QList<QVariantMap> changes;
    QList<QVariantMap> root_changes;
    QList<qlonglong> seeks;

public slots:
    void on_properties_changed(const QString& interface, const QVariantMap& changed, const QStringList&)
    {
        if (interface == player_interface)
            changes << changed;
        else if (interface == root_interface)
            root_changes << changed;
    }
    void on_seeked(qlonglong position) { seeks << position; }

private:
    QString service_;
    QDBusConnection bus_;
};

struct Songs {
    Songs()
    {
        song = dir.filePath("song.wav");
        other = dir.filePath("other song.wav");
        ok = testaudio::write_wav_int16(song, testaudio::sine(440, 0.5, 44100, 6.0, 2), 44100, 2)
             && testaudio::write_wav_int16(other, testaudio::sine(660, 0.5, 44100, 6.0, 2), 44100, 2);
    }
    QTemporaryDir dir;
    QString song, other;
    bool ok = false;
};

// A shown window offered on the bus.
struct Fixture {
    // A second window in this process needs a connection of its own, as a
    // second program would have.
    explicit Fixture(const QDBusConnection& bus = QDBusConnection::sessionBus())
    {
        window.show();
        mpris = Mpris::start(&window, bus);
    }
    ~Fixture() { FMOD_System_Release(window.system); }

    // Puts the window in a state through the slots the keys call.
    void reach(const QString& state, const QString& song)
    {
        if (state == "none")
            return;
        window.open_and_play(QFile::encodeName(song));
        if (state == "paused")
            window.toggle_play();
        else if (state == "stopped")
            window.stop_song();
    }

    MainWindow window;
    Mpris* mpris = nullptr;
};

#endif
