/*
 * Publishes the main window as an MPRIS media player on a D-Bus session bus. Mpris::start
 * registers an MprisObject at the MPRIS path and then claims a bus name. The Mpris object parents
 * the Root, Player, TrackList and Instance adaptors, which read the window through it and call the
 * window's slots. Window signals are merged by a zero-interval timer, and send_changes then emits
 * only the watched properties that differ from the last values sent. The queue model's signals
 * become TrackList signals. refuse answers the current call with an error, relying on begin_call
 * having stored that call.
 */
#include "desktop/mpris.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QTimer>
#include <QDBusMetaType>
#include <QDebug>
#include <QFile>

#include "app/mainwindow.h"
#include "desktop/cover.h"
#include "desktop/fileuri.h"
#include "desktop/instance.h"
#include "desktop/mprisobject.h"
#include "sound/formats.h"

const QString Mpris::service = "org.mpris.MediaPlayer2.velora";
const QString Mpris::object_path = "/org/mpris/MediaPlayer2";
const QString Mpris::desktop_entry = "org.velora.Velora";
const QString Mpris::no_track = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

namespace {
const QString root_interface = "org.mpris.MediaPlayer2";
const QString player_interface = "org.mpris.MediaPlayer2.Player";
const QString track_list_interface = "org.mpris.MediaPlayer2.TrackList";
const QString track_prefix = "/org/velora/Velora/track/";
// More songs than this added or changed at once are announced as a new list:
// a signal each would flood the bus.
constexpr int most_signals_at_once = 50;
}

// Returns null, with nothing left registered, when there is no bus or the bus refuses the object
// or both names. Otherwise the Mpris is a child of the window, so Qt deletes it with the window.
Mpris* Mpris::start(MainWindow* window, const QDBusConnection& bus)
{
    if (!bus.isConnected()) {
        qDebug().noquote() << "No D-Bus session bus; media keys and player controls are off:"
                           << bus.lastError().message();
        return nullptr;
    }
    auto* mpris = new Mpris(window, bus);
    QDBusConnection connection = mpris->bus_;
    if (!connection.registerVirtualObject(object_path, new MprisObject(mpris))) {
        qDebug().noquote() << "D-Bus refused the player object:" << connection.lastError().message();
        delete mpris;
        return nullptr;
    }
    // A second window (--new-instance) takes a name of its own, as the
    // interface's naming rule for several instances says.
    QString name = service;
    if (!connection.registerService(name)) {
        // With process id 4242 this is "org.mpris.MediaPlayer2.velora.instance4242".
        name = service + ".instance" + QString::number(QCoreApplication::applicationPid());
        if (!connection.registerService(name)) {
            qDebug().noquote() << "D-Bus refused the name" << name << ":" << connection.lastError().message();
            // Undone so that a failed start leaves no object on the bus.
            connection.unregisterObject(object_path);
            delete mpris;
            return nullptr;
        }
    }
    // Records which of the two names was actually taken.
    mpris->bus_name_ = name;
    return mpris;
}

Mpris::Mpris(MainWindow* window, const QDBusConnection& bus) : QObject(window), window_(window), bus_(bus)
{
    covers_ = new OffThreadCall(this);
    // Zero-interval single shot: several window signals in one event-loop pass restart the timer
    // and produce a single send_changes once control returns to the loop.
    changes_ = new QTimer(this);
    changes_->setSingleShot(true);
    changes_->setInterval(0);
    connect(changes_, &QTimer::timeout, this, &Mpris::send_changes);
    new MprisRoot(this);
    new InstanceAdaptor(this);
    auto* player = new MprisPlayer(this);
    // Lets QtDBus marshal the lists of object paths and of maps that the TrackList interface uses.
    qDBusRegisterMetaType<QList<QDBusObjectPath>>();
    qDBusRegisterMetaType<QList<QVariantMap>>();
    new MprisTrackList(this);
    // follow_queue dereferences window_, so the window passed to the constructor must not be null.
    follow_queue();

    connect(window, &MainWindow::playback_changed, this, &Mpris::notify_changes);
    connect(window, &MainWindow::song_changed, this, &Mpris::on_song_changed);
    connect(window, &MainWindow::volume_changed, this, &Mpris::notify_changes);
    connect(window, &MainWindow::queue_changed, this, &Mpris::notify_changes);
    connect(window, &MainWindow::fullscreen_changed, this, &Mpris::notify_fullscreen);
    // The object on the bus is MprisObject, which relays no adaptor's signals.
    connect(window, &MainWindow::seeked, player, [this](qint64 position_ms) {
        QDBusMessage signal = QDBusMessage::createSignal(object_path, player_interface, "Seeked");
        signal << qlonglong(position_ms * 1000);
        bus_.send(signal);
    });

    // The snapshot is taken last, after all setup, so the first send_changes reports only real
    // changes since construction.
    sent_ = watched_values();
}

MainWindow* Mpris::window() const
{
    return window_.data();
}

void Mpris::raise_window()
{
    if (!window_)
        return;
    if (window_->isMinimized())
        window_->showNormal();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void Mpris::on_song_changed()
{
    // Counts song changes. Zero means no song has started yet, and track_id and metadata then
    // report NoTrack.
    ++track_number_;
    // Cleared before the lookup so that the new song's metadata never carries the previous song's
    // cover while the lookup runs.
    art_url_.clear();
    find_cover();
    notify_changes();
}

void Mpris::find_cover()
{
    covers_->overtake();
    if (!window_ || window_->song_path.isEmpty())
        return;
    const QByteArray song = window_->song_path;
    const QString folder = cover_folder();
    // song and folder are captured by value, so the work does not read the window. The second
    // lambda ignores a result that is not current or is empty.
    covers_->run([song, folder]() { return cover_file(song, folder); },
                 [this](const QString& file, bool current) {
                     if (!current || file.isEmpty())
                         return;
                     // QFile::encodeName gives the path's bytes on disk, which file_uri_of_path
                     // then percent-escapes.
                     art_url_ = file_uri_of_path(QFile::encodeName(file));
                     notify_changes();
                 });
}

QString Mpris::playback_status() const
{
    // A finished song reports Stopped even while the playing flag is still set.
    if (!window_ || !window_->playing || window_->finished)
        return "Stopped";
    return window_->paused ? "Paused" : "Playing";
}

QDBusObjectPath Mpris::track_path(quint64 id)
{
    // Id 0 maps to NoTrack. Id 17 maps to "/org/velora/Velora/track/17".
    return QDBusObjectPath(id == 0 ? no_track : track_prefix + QString::number(id));
}

quint64 Mpris::track_id_of(const QDBusObjectPath& path)
{
    const QString text = path.path();
    if (!text.startsWith(track_prefix))
        return 0;
    bool ok = false;
    // A path without the prefix, or with a non-numeric tail, gives 0, which row_of treats as no
    // row.
    const quint64 id = text.mid(track_prefix.size()).toULongLong(&ok);
    return ok ? id : 0;
}

QDBusObjectPath Mpris::track_id() const
{
    // Until the first song change this is NoTrack, even if the queue has a current row.
    if (!window_ || track_number_ == 0)
        return QDBusObjectPath(no_track);
    return track_path(window_->queue.id(window_->queue.current()));
}

QList<QDBusObjectPath> Mpris::tracks() const
{
    QList<QDBusObjectPath> list;
    if (!window_)
        return list;
    for (int row = 0; row < window_->queue.size(); ++row)
        list << track_path(window_->queue.id(row));
    return list;
}

int Mpris::row_of(const QDBusObjectPath& track) const
{
    const quint64 id = track_id_of(track);
    return window_ && id != 0 ? window_->queue.row_of(id) : -1;
}

QVariantMap Mpris::track_metadata(int row) const
{
    if (!window_ || row < 0 || row >= window_->queue.size())
        return {};
    const SongQueue& queue = window_->queue;
    // Full metadata, with album and cover, is used only when the current row's path is the loaded
    // song. Otherwise the queue's own data is used.
    if (row == queue.current() && track_number_ != 0 && queue.current_path() == window_->song_path)
        return metadata();
    const QModelIndex index = queue.index(row);
    QVariantMap map;
    map["mpris:trackid"] = QVariant::fromValue(track_path(queue.id(row)));
    map["xesam:title"] = index.data(SongQueue::title_role).toString();
    const QString artist = index.data(SongQueue::artist_role).toString();
    if (!artist.isEmpty())
        map["xesam:artist"] = QStringList{artist};
    // A negative length means unknown and is left out. For example, 215000 ms becomes 215000000
    // µs.
    const qint64 length = index.data(SongQueue::length_role).toLongLong();
    if (length >= 0)
        map["mpris:length"] = qlonglong(length * 1000);
    map["xesam:url"] = file_uri_of_path(absolute_path(queue.path(row)));
    return map;
}

void Mpris::send(const QString& interface, const QString& name, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(object_path, interface, name);
    signal.setArguments(arguments);
    bus_.send(signal);
}

void Mpris::send_track_list_replaced()
{
    send(track_list_interface, "TrackListReplaced", {QVariant::fromValue(tracks()), QVariant::fromValue(track_id())});
    send_tracks_invalidated();
}

void Mpris::send_tracks_invalidated()
{
    // The Tracks property is named as invalidated, with no value, so clients re-read it.
    send("org.freedesktop.DBus.Properties", "PropertiesChanged",
         {track_list_interface, QVariantMap(), QStringList{"Tracks"}});
}

void Mpris::follow_queue()
{
    const SongQueue* queue = &window_->queue;
    connect(queue, &SongQueue::modelReset, this, &Mpris::send_track_list_replaced);
    connect(queue, &SongQueue::rowsMoved, this, &Mpris::send_track_list_replaced);
    connect(queue, &SongQueue::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Inserting rows 10 to 60 gives 60 - 10 = 50, which is 51 rows, so one TrackListReplaced
        // is sent instead of 51 TrackAdded signals.
        if (last - first >= most_signals_at_once) {
            send_track_list_replaced();
            return;
        }
        for (int row = first; row <= last; ++row) {
            // Each TrackAdded names the track before it. Row 0 has id 0, which is sent as NoTrack,
            // meaning the start of the list. Rows are announced in order, so each predecessor is
            // already known to clients.
            const quint64 before = row > 0 ? window_->queue.id(row - 1) : 0;
            send(track_list_interface, "TrackAdded", {track_metadata(row), QVariant::fromValue(track_path(before))});
        }
        send_tracks_invalidated();
    });
    // Before they go, while their ids are still known.
    connect(queue, &SongQueue::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        for (int row = first; row <= last; ++row)
            send(track_list_interface, "TrackRemoved", {QVariant::fromValue(track_path(window_->queue.id(row)))});
    });
    // Tracks is invalidated only after the rows are gone, so a re-read sees the new list.
    connect(queue, &SongQueue::rowsRemoved, this, &Mpris::send_tracks_invalidated);
    connect(queue, &SongQueue::dataChanged, this,
            [this](const QModelIndex& top, const QModelIndex& bottom, const QList<int>& roles) {
                // An empty roles list means every role changed. Other changes that do not include
                // the title role send nothing.
                if (!roles.isEmpty() && !roles.contains(SongQueue::title_role))
                    return;
                for (int row = top.row(); row <= bottom.row(); ++row)
                    send(track_list_interface, "TrackMetadataChanged",
                         {QVariant::fromValue(track_path(window_->queue.id(row))), track_metadata(row)});
            });
}

QVariantMap Mpris::metadata() const
{
    QVariantMap map;
    map["mpris:trackid"] = QVariant::fromValue(track_id());
    // Before any song, the map holds only the track id.
    if (!window_ || track_number_ == 0)
        return map;
    if (window_->song_length_ms >= 0)
        map["mpris:length"] = qlonglong(window_->song_length_ms * 1000);
    // Falls back to the file name when the song has no title tag.
    map["xesam:title"] =
        window_->song_title.isEmpty() ? shown_path(path_file_name(window_->song_path)) : window_->song_title;
    if (!window_->song_artist.isEmpty())
        map["xesam:artist"] = QStringList{window_->song_artist};
    if (!window_->song_album.isEmpty())
        map["xesam:album"] = window_->song_album;
    if (window_->song_track > 0)
        map["xesam:trackNumber"] = window_->song_track;
    map["xesam:url"] = file_uri_of_path(absolute_path(window_->song_path));
    if (!art_url_.isEmpty())
        map["mpris:artUrl"] = art_url_;
    return map;
}

double Mpris::volume() const
{
    return window_ ? window_->effective_volume() : 0.0;
}

qint64 Mpris::position_us() const
{
    return window_ ? window_->position_ms() * 1000 : 0;
}

bool Mpris::can_play() const
{
    return window_ && !window_->song_path.isEmpty();
}

bool Mpris::can_pause() const
{
    return can_play();
}

bool Mpris::can_seek() const
{
    // An unknown (-1) or zero length disables seeking.
    return window_ && window_->playing && window_->song_length_ms > 0;
}

bool Mpris::can_go_next() const
{
    return window_ && window_->queue.can_go_next();
}

bool Mpris::can_go_previous() const
{
    return window_ && window_->queue.can_go_previous();
}

QString Mpris::loop_status() const
{
    if (!window_)
        return "None";
    switch (window_->queue.repeat()) {
    case SongQueue::Repeat::all:
        return "Playlist";
    case SongQueue::Repeat::one:
        return "Track";
    case SongQueue::Repeat::off:
        break;
    }
    return "None";
}

bool Mpris::shuffle() const
{
    return window_ && window_->queue.shuffle();
}

QVariantMap Mpris::watched_values() const
{
    // These keys are the only ones send_changes compares. Position is not among them, so position
    // changes reach clients only through Seeked.
    return {
        {"PlaybackStatus", playback_status()},
        {"Metadata", metadata()},
        {"Volume", volume()},
        {"CanPlay", can_play()},
        {"CanPause", can_pause()},
        {"CanSeek", can_seek()},
        {"CanGoNext", can_go_next()},
        {"CanGoPrevious", can_go_previous()},
        {"LoopStatus", loop_status()},
        {"Shuffle", shuffle()},
    };
}

void Mpris::notify_changes()
{
    changes_->start();
}

void Mpris::send_changes()
{
    const QVariantMap now = watched_values();
    QVariantMap changed;
    // A key missing from sent_ yields an invalid QVariant, which compares unequal, so that key
    // counts as changed.
    for (auto it = now.begin(); it != now.end(); ++it)
        if (sent_.value(it.key()) != it.value())
            changed[it.key()] = it.value();
    sent_ = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // An empty invalidated list means every changed value travels inside the signal.
    signal << player_interface << changed << QStringList();
    bus_.send(signal);
}

void Mpris::notify_fullscreen()
{
    if (!window_)
        return;
    QDBusMessage signal =
        QDBusMessage::createSignal(object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged");
    // Fullscreen is signalled at once on the root interface rather than through the snapshot
    // comparison.
    signal << root_interface << QVariantMap{{"Fullscreen", window_->fullscreen}} << QStringList();
    bus_.send(signal);
}

void Mpris::begin_call(const QDBusMessage& call)
{
    call_ = call;
    replied_ = false;
}

// Clears the stored call and returns whether refuse replied, resetting the flag, so any later
// refuse outside a call does nothing.
bool Mpris::end_call()
{
    call_ = QDBusMessage();
    return std::exchange(replied_, false);
}

void Mpris::refuse(QDBusError::ErrorType type, const QString& message)
{
    // Only a stored method call is answered, and at most once.
    if (call_.type() != QDBusMessage::MethodCallMessage || replied_)
        return;
    bus_.send(call_.createErrorReply(type, message));
    replied_ = true;
}

// Returns an empty string for an acceptable value, else a message. Names not listed always pass.
// Rate 1.0 passes and 1.5 fails. Volume is checked for type only, not range.
QString Mpris::check_value(const QString& name, const QVariant& value)
{
    const QMetaType type = value.metaType();
    if (name == "LoopStatus") {
        static const QStringList statuses{"None", "Playlist", "Track"};
        if (type.id() != QMetaType::QString || !statuses.contains(value.toString()))
            return "LoopStatus is one of None, Playlist and Track, not " + value.toString();
    } else if (name == "Shuffle" || name == "Fullscreen") {
        if (type.id() != QMetaType::Bool)
            return QString("%1 is a boolean, not a %2").arg(name, type.name());
    } else if (name == "Rate") {
        if (type.id() != QMetaType::Double || value.toDouble() != 1.0)
            return "Velora plays at one rate only, 1.0; not " + value.toString();
    } else if (name == "Volume") {
        if (type.id() != QMetaType::Double)
            return QString("Volume is a number, not a %1").arg(type.name());
    }
    return {};
}

MprisRoot::MprisRoot(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

bool MprisRoot::fullscreen() const
{
    const MainWindow* w = mpris_->window();
    return w && w->fullscreen;
}

void MprisRoot::set_fullscreen(bool on)
{
    MainWindow* w = mpris_->window();
    // Toggles only when the state differs, so setting the current value changes nothing.
    if (w && w->fullscreen != on)
        w->toggle_fullscreen();
}

QStringList MprisRoot::supported_mime_types() const
{
    QStringList types;
    // Several formats may share a MIME type, so duplicates are dropped while first-seen order is
    // kept.
    for (const auto& format : velora::audio_formats) {
        const QString type = QString::fromLatin1(format.mime_type);
        if (!types.contains(type))
            types << type;
    }
    return types;
}

void MprisRoot::Raise()
{
    mpris_->raise_window();
}

void MprisRoot::Quit()
{
    // What Ctrl+Q does.
    if (MainWindow* w = mpris_->window())
        w->close();
}

MprisPlayer::MprisPlayer(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

void MprisPlayer::set_volume(double v)
{
    if (MainWindow* w = mpris_->window())
        w->set_volume(v);
}

void MprisPlayer::Play()
{
    // Unlike PlayPause, Play and Pause act only when the state differs, so repeating either one
    // has no further effect.
    if (mpris_->playback_status() != "Playing")
        PlayPause();
}

void MprisPlayer::Pause()
{
    if (mpris_->playback_status() == "Playing")
        PlayPause();
}

void MprisPlayer::PlayPause()
{
    if (MainWindow* w = mpris_->window())
        w->toggle_play();
}

void MprisPlayer::Stop()
{
    if (MainWindow* w = mpris_->window())
        w->stop_song();
}

void MprisPlayer::Next()
{
    if (MainWindow* w = mpris_->window())
        w->next_song();
}

void MprisPlayer::Previous()
{
    if (MainWindow* w = mpris_->window())
        w->previous_song();
}

void MprisPlayer::set_loop_status(const QString& status)
{
    MainWindow* w = mpris_->window();
    if (!w)
        return;
    // Any other string is ignored here.
    if (status == "None")
        w->set_repeat(SongQueue::Repeat::off);
    else if (status == "Playlist")
        w->set_repeat(SongQueue::Repeat::all);
    else if (status == "Track")
        w->set_repeat(SongQueue::Repeat::one);
}

void MprisPlayer::set_shuffle(bool on)
{
    if (MainWindow* w = mpris_->window())
        w->set_shuffle(on);
}

void MprisPlayer::Seek(qlonglong offset_us)
{
    // Integer division truncates toward zero: 2500 µs becomes 2 ms, -1500 µs becomes -1 ms, and
    // offsets under 1000 µs become 0.
    if (MainWindow* w = mpris_->window())
        w->seek_by(offset_us / 1000);
}

void MprisPlayer::SetPosition(const QDBusObjectPath& track_id, qlonglong position_us)
{
    MainWindow* w = mpris_->window();
    // A stale track id or a position outside the song is ignored, as the
    // interface prescribes.
    if (!w || track_id != mpris_->track_id() || position_us < 0 || position_us > w->song_length_ms * 1000)
        return;
    w->seek_to(position_us / 1000);
}

void MprisPlayer::OpenUri(const QString& uri)
{
    // A rejected address is answered with InvalidArgs. An accepted one replaces the queue with
    // that single song.
    const Result<QByteArray> path = local_file_from_uri(uri);
    if (!path) {
        mpris_->refuse(QDBusError::InvalidArgs, path.error());
        return;
    }
    if (MainWindow* w = mpris_->window())
        w->open_queue({*path});
}

MprisTrackList::MprisTrackList(Mpris* mpris) : QDBusAbstractAdaptor(mpris), mpris_(mpris)
{}

QList<QVariantMap> MprisTrackList::GetTracksMetadata(const QList<QDBusObjectPath>& track_ids)
{
    QList<QVariantMap> list;
    for (const QDBusObjectPath& track : track_ids) {
        const int row = mpris_->row_of(track);
        // Unknown ids are left out, so the reply can be shorter than the request.
        if (row >= 0)
            list << mpris_->track_metadata(row);
    }
    return list;
}

void MprisTrackList::AddTrack(const QString& uri, const QDBusObjectPath& after_track, bool set_as_current)
{
    MainWindow* w = mpris_->window();
    if (!w)
        return;
    const Result<QByteArray> path = local_file_from_uri(uri);
    if (!path) {
        mpris_->refuse(QDBusError::InvalidArgs, path.error());
        return;
    }
    // NoTrack inserts at the front (after = -1 gives index 0). After row 3, the song goes to index
    // 4.
    const int after = after_track.path() == Mpris::no_track ? -1 : mpris_->row_of(after_track);
    // row_of gives -1 for an unknown track, which is refused here; NoTrack is told apart by its
    // path.
    if (after < 0 && after_track.path() != Mpris::no_track) {
        mpris_->refuse(QDBusError::InvalidArgs, "No track " + after_track.path() + " in the queue");
        return;
    }
    w->add_to_queue({*path}, after + 1, set_as_current);
}

void MprisTrackList::RemoveTrack(const QDBusObjectPath& track_id)
{
    const int row = mpris_->row_of(track_id);
    // row_of returns -1 when there is no window, so a non-negative row means window() is set.
    if (row >= 0)
        mpris_->window()->remove_from_queue(row);
}

void MprisTrackList::GoTo(const QDBusObjectPath& track_id)
{
    const int row = mpris_->row_of(track_id);
    // As in RemoveTrack, a valid row implies the window exists.
    if (row >= 0)
        mpris_->window()->play_queue_entry(row);
}
