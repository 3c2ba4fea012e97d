#include "desktop/instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDebug>
#include <QFileInfo>
#include <QUrl>

#include "desktop/mpris.h"

bool hand_over_to_running(const QDBusConnection& bus, const QString& song, int timeout_ms)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!bus.interface()->isServiceRegistered(Mpris::service).value())
        return false;

    QDBusMessage call;
    if (song.isEmpty()) {
        call = QDBusMessage::createMethodCall(Mpris::service, Mpris::object_path,
                                              "org.mpris.MediaPlayer2", "Raise");
    } else {
        // The running window has another working folder: the path must be whole.
        const QString uri = QUrl::fromLocalFile(QFileInfo(song).absoluteFilePath()).toString(QUrl::FullyEncoded);
        call = QDBusMessage::createMethodCall(Mpris::service, Mpris::object_path,
                                              "org.mpris.MediaPlayer2.Player", "OpenUri");
        call << uri;
    }
    const QDBusMessage reply = QDBusConnection(bus).call(call, QDBus::Block, timeout_ms);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qDebug().noquote() << "The running Velora did not take the request, opening a new window:"
                           << reply.errorMessage();
        return false;
    }
    return true;
}
