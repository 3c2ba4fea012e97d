// Bursts of 2,000 MPRIS Next calls sent without waiting, against how long
// the window takes to answer a _NET_WM_PING meanwhile, as a window manager
// asks it: the real program, in X, on a private session bus (run by
// bench/mpris_burst.sh). Prints the median and worst answer while idle and
// during the bursts; fails when one during a burst takes over 100 ms.
//
// Usage: bench_mpris_burst VELORA SONG SONG [rounds]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Measures how quickly the player's window answers window-manager pings while thousands of
// unanswered D-Bus calls queue up on it. main starts the player with a fresh config directory and
// finds its window through Pinger. It then sets LoopStatus over MPRIS, and each round takes idle
// pings, fires the burst, and keeps pinging until a trailing PlaybackStatus query returns. report
// condenses each list of timings. Pinger::open must succeed before window_of or ping_ms is used,
// since both rely on the connection, root and atoms it sets up.
constexpr int calls = 2000;
constexpr double limit_ms = 100.0;
constexpr int idle_pings = 20;
const QString service = "org.mpris.MediaPlayer2.velora";
const QString object_path = "/org/mpris/MediaPlayer2";
const QString player = "org.mpris.MediaPlayer2.Player";

// Pings a window as a window manager does: the client answers by sending
// the message back to the root window.
class Pinger
{
public:
    // xcb_connect returns a connection object even when connecting fails, so a failed open still
    // gets disconnected here; x_ is null only if open never ran.
    ~Pinger()
    {
        if (x_)
            xcb_disconnect(x_);
    }

    bool open()
    {
        x_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(x_))
            return false;
        // Only the first screen's root is used, both for the window search and for receiving
        // answers.
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        // Qt sends its answer to the root window for StructureNotify (and
        // SubstructureRedirect, which only a window manager may select).
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Without this selection on the root, the client's answer, which is sent to the root with
        // that event mask, would never reach this connection.
        xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
        protocols_ = atom("WM_PROTOCOLS");
        ping_ = atom("_NET_WM_PING");
        pid_ = atom("_NET_WM_PID");
        // atom returns 0 when interning fails, so any missing atom makes open fail.
        return protocols_ && ping_ && pid_;
    }

    // A shown top-level window of process `pid`, or 0.
    xcb_window_t window_of(pid_t pid)
    {
        // Only direct children of the root are searched, one round trip per request per child.
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(x_, xcb_query_tree(x_, root_), nullptr), &std::free);
        if (!tree)
            return 0;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, children[i]), nullptr), &std::free);
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> owner(
                xcb_get_property_reply(x_, xcb_get_property(x_, 0, children[i], pid_, XCB_ATOM_CARDINAL, 0, 1),
                                       nullptr),
                &std::free);
            // The window must be viewable and carry a single 32-bit _NET_WM_PID (4 bytes) equal to
            // pid; windows without the property return length 0 and are skipped.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && owner
                && xcb_get_property_value_length(owner.get()) == 4
                && *static_cast<const uint32_t*>(xcb_get_property_value(owner.get())) == uint32_t(pid))
                return children[i];
        }
        return 0;
    }

    // Milliseconds until `window` answers a ping; -1 when it does not
    // within `timeout_ms`.
    double ping_ms(xcb_window_t window, int timeout_ms)
    {
        // A fresh serial per ping means a late answer to an earlier, timed-out ping is not
        // mistaken for this one.
        const uint32_t id = ++sent_;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols_;
        message.data.data32[0] = ping_;
        message.data.data32[1] = id;
        message.data.data32[2] = window;
        QElapsedTimer clock;
        clock.start();
        // An empty event mask delivers the event to the client that created the window.
        xcb_send_event(x_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(x_);
        while (clock.elapsed() < timeout_ms) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
                const auto* reply = reinterpret_cast<const xcb_client_message_event_t*>(event);
                // Masking with 0x7f clears the flag X sets on events delivered through SendEvent,
                // which the echoed answer is.
                const bool answer = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE && reply->type == protocols_
                                    && reply->data.data32[0] == ping_ && reply->data.data32[1] == id;
                // Events other than the matching answer are dropped unread.
                std::free(event);
                if (answer)
                    return double(clock.nsecsElapsed()) / 1e6;
            }
            pollfd fd{xcb_get_file_descriptor(x_), POLLIN, 0};
            // poll returns as soon as data arrives, so answers are not rounded to 5 ms; only the
            // timeout can overrun by up to about 5 ms.
            poll(&fd, 1, 5);
        }
        return -1.0;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, uint16_t(std::strlen(name)), name), nullptr), &std::free);
        // A failed intern yields 0, which open treats as failure.
        return reply ? reply->atom : 0;
    }

    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t protocols_ = 0, ping_ = 0, pid_ = 0;
    uint32_t sent_ = 0;
};

QDBusMessage player_call(const QString& interface, const QString& method, const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, object_path, interface, method);
    message.setArguments(arguments);
    return message;
}

// Median, 95th percentile and worst: on a loaded machine the worst shows
// the scheduler as much as the window.
std::string report(std::vector<double> pings)
{
    const bench::Spread s = bench::spread(pings);
    std::sort(pings.begin(), pings.end());
    // Nearest rank below: with 60 pings, 0.95 × 59 = 56.05 gives index 56.
    const double p95 = pings.empty() ? 0.0 : pings[size_t(0.95 * double(pings.size() - 1))];
    char text[160];
    std::snprintf(text, sizeof text, "median %.2f ms, 95%% %.2f ms, worst %.2f ms (%d pings)", s.median, p95, s.high,
                  s.n);
    return text;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_mpris_burst VELORA SONG SONG [rounds]\n");
        return 2;
    }
    // Without a fourth argument, 3 rounds are run; text that is not a number converts to 0, and
    // then no rounds run.
    const int rounds = arguments.value(3, "3").toInt();
    QDBusConnection bus = QDBusConnection::sessionBus();
    Pinger pinger;
    if (!bus.isConnected() || !pinger.open())
        return bench::fail("no session bus or no X display: run bench/mpris_burst.sh");

    QTemporaryDir config;
    QProcess velora;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A new, empty config directory means the player starts without saved settings, and the dummy
    // driver avoids needing a sound device.
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("SDL_AUDIODRIVER", "dummy");
    velora.setProcessEnvironment(env);
    velora.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    velora.start(arguments[0], {"--new-instance", arguments[1], arguments[2]});
    if (!velora.waitForStarted())
        return bench::fail("velora did not start");
    const pid_t pid = pid_t(velora.processId());
    // Every exit after a successful start goes through stop, so the child is not left running.
    const auto stop = [&] {
        velora.terminate();
        velora.waitForFinished(10000);
    };

    xcb_window_t window = 0;
    QElapsedTimer waited;
    waited.start();
    // The assignment inside the condition ends the loop on the first window found; it polls every
    // 50 ms for up to 30 s.
    while (waited.elapsed() < 30000 && !(window = pinger.window_of(pid)))
        QThread::msleep(50);
    // This blocking Set also proves the MPRIS service is registered: an error reply counts as the
    // service not appearing.
    const QDBusMessage repeat =
        bus.call(player_call("org.freedesktop.DBus.Properties", "Set",
                             {player, "LoopStatus", QVariant::fromValue(QDBusVariant("Playlist"))}));
    if (!window || repeat.type() != QDBusMessage::ReplyMessage) {
        stop();
        return bench::fail("velora's window or its MPRIS service did not appear");
    }

    std::printf("mpris burst: %d Next calls sent without waiting, %d rounds; _NET_WM_PING answered\n", calls, rounds);
    std::vector<double> idle, busy;
    std::vector<double> drained;
    bool lost = false;
    const QDBusMessage next = player_call(player, "Next");
    const QDBusMessage status = player_call("org.freedesktop.DBus.Properties", "Get", {player, "PlaybackStatus"});
    for (int round = 0; round < rounds && !lost; ++round) {
        for (int i = 0; i < idle_pings; ++i) {
            idle.push_back(pinger.ping_ms(window, 5000));
            QThread::msleep(5);
        }
        QElapsedTimer clock;
        clock.start();
        // send queues each call without awaiting a reply, so all 2,000 pile up before the first
        // ping.
        for (int i = 0; i < calls; ++i)
            bus.send(next);
        // Answered once every Next before it is.
        QDBusPendingCall after = bus.asyncCall(status, 60000);
        int pings = 0;
        // Pinging continues past the answer until at least idle_pings samples exist, so a quickly
        // drained burst still yields 20 busy pings.
        while (!after.isFinished() || pings < idle_pings) {
            const double ms = pinger.ping_ms(window, 5000);
            lost = lost || ms < 0;
            // A timed-out ping is recorded as 5000 ms, so it shows as the worst value, and lost
            // stops any further rounds.
            busy.push_back(ms < 0 ? 5000.0 : ms);
            ++pings;
            // Events are processed here so the D-Bus reply can reach the pending call and
            // isFinished can change.
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // The drain time is measured from the first send until the trailing Get is seen answered,
        // so it includes the ping loop's granularity.
        if (!after.isFinished() || after.isError())
            lost = true;
        else
            drained.push_back(double(clock.elapsed()));
    }
    stop();

    std::printf("idle:         %s\n", report(idle).c_str());
    std::printf("during burst: %s\n", report(busy).c_str());
    if (!drained.empty())
        std::printf("all %d calls answered after: %s ms\n", calls,
                    bench::range_text(bench::spread(drained), "%.0f").c_str());
    if (lost)
        return bench::fail("a ping or the last call was not answered within 5 s");
    // Only the burst pings are held to the 100 ms limit; the idle pings are reported only.
    if (bench::spread(busy).high > limit_ms)
        return bench::fail("the window took over 100 ms to answer a ping during a burst");
    return 0;
}
