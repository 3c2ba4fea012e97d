#include "desktop/instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

#include "app/mainwindow.h"
#include "desktop/fileuri.h"
#include "desktop/mpris.h"

// Why a claim: a running window that hangs longer than the new one waits
// would otherwise find the request in its queue once it wakes, and play the
// song beside the new window. A deadline carried in the request cannot
// settle that: the answer can always arrive after the sender gave up. So the
// decision is made in one place, the new process's thread: the running window
// acts only on a true answer to Claim, which the new process gives while it
// waits, and refuses after it gave up (once it is gone, the bus refuses for
// it). Its event loop runs Claim and its own time-out one after the other, so
// exactly one of them wins. At worst (the running window hangs again for
// longer than D-Bus's 25 s reply time-out while the true answer travels)
// neither window plays the song; never both.
namespace {

const QString instance_interface = "org.velora.Velora.Instance";
const QString claim_path = "/org/velora/Velora/HandOver";
const QString claim_interface = "org.velora.Velora.HandOver";

}

// The new process's side: answers the running window's Claim.
class HandOver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.velora.Velora.HandOver")

public:
    // Ends the wait: Claim answers false from now on. Returns whether the
    // running window claimed the request before.
    bool withdraw()
    {
        withdrawn_ = true;
        return claimed_;
    }

public slots:
    bool Claim()
    {
        if (withdrawn_)
            return false;
        claimed_ = true;
        emit claimed();
        return true;
    }

signals:
    void claimed();

private:
    bool claimed_ = false;
    bool withdrawn_ = false;
};

bool hand_over_to_running(const QDBusConnection& bus, const SongPaths& songs, bool add, int timeout_ms)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (!bus.interface()->isServiceRegistered(Mpris::service).value())
        return false;

    QDBusConnection connection(bus);
    HandOver hand_over;
    if (!connection.registerObject(claim_path, &hand_over, QDBusConnection::ExportAllSlots)) {
        qDebug().noquote() << "D-Bus refused the hand-over object, opening a new window:"
                           << connection.lastError().message();
        return false;
    }
    QStringList uris;
    // The running window has another working folder: the paths must be whole.
    for (const QByteArray& song : songs)
        uris << file_uri_of_path(absolute_path(song));
    QDBusMessage call = QDBusMessage::createMethodCall(Mpris::service, Mpris::object_path, instance_interface,
                                                       add ? "Enqueue" : "Open");
    call << uris;

    QEventLoop loop;
    QString refusal = QString("no answer within %1 ms").arg(timeout_ms);
    QDBusPendingCallWatcher answer(connection.asyncCall(call, timeout_ms));
    QObject::connect(&answer, &QDBusPendingCallWatcher::finished, &loop, [&]() {
        // A plain reply only says the request arrived; Claim says it is taken.
        if (answer.isError()) {
            refusal = answer.error().message();
            loop.quit();
        }
    });
    QObject::connect(&hand_over, &HandOver::claimed, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
    loop.exec();
    const bool taken = hand_over.withdraw();
    connection.unregisterObject(claim_path);
    if (!taken) {
        qDebug().noquote() << "The running Velora did not take the request, opening a new window:" << refusal;
        return false;
    }
    // Claim's true reply is still queued on this connection; a round trip
    // after it sees it sent before this process ends.
    connection.interface()->isServiceRegistered(Mpris::service);
    return true;
}

InstanceAdaptor::InstanceAdaptor(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

void InstanceAdaptor::Open(const QStringList& uris)
{
    receive(uris, false);
}

void InstanceAdaptor::Enqueue(const QStringList& uris)
{
    receive(uris, true);
}

void InstanceAdaptor::receive(const QStringList& uris, bool add)
{
    SongPaths paths;
    for (const QString& uri : uris) {
        const Result<QByteArray> path = local_file_from_uri(uri);
        if (!path) {
            mpris_->refuse(QDBusError::InvalidArgs, path.error());
            return;
        }
        paths << *path;
    }
    const QDBusMessage claim = QDBusMessage::createMethodCall(mpris_->caller(), claim_path, claim_interface, "Claim");
    QDBusConnection bus(mpris_->bus());
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(claim), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, paths, add](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isError() || !reply.value()) {
            qDebug().noquote() << "A new Velora opened its own window instead; not opening"
                               << (paths.isEmpty() ? QString("(no song)") : shown_path(paths.join(", ")));
            return;
        }
        take(paths, add);
    });
}

void InstanceAdaptor::take(const SongPaths& paths, bool add)
{
    if (paths.isEmpty()) {
        mpris_->raise_window();
        return;
    }
    MainWindow* w = mpris_->window();
    if (!w)
        return;
    // All the songs replace the queue, or join it, at once.
    if (add)
        w->enqueue(paths);
    else
        w->open_queue(paths);
}

#include "instance.moc"
