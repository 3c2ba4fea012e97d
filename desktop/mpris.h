#ifndef VELORA_DESKTOP_MPRIS_H
#define VELORA_DESKTOP_MPRIS_H

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "app/offthreadcall.h"

class MainWindow;
class QTimer;

// The desktop's media keys and player controls (MPRIS 2): the window offered
// on the D-Bus session bus at /org/mpris/MediaPlayer2. Every method calls the
// window slot that the matching key calls, so status messages, marks and
// engine calls are the same. GUI thread only.
// The calls reach the adaptors through MprisObject, which sets the call under
// way here: a slot refuses it through refuse().
class Mpris : public QObject
{
    Q_OBJECT

public:
    static const QString service;       // org.mpris.MediaPlayer2.velora
    static const QString object_path;   // /org/mpris/MediaPlayer2
    static const QString desktop_entry; // the application id

    // Exports the window's two interfaces, and the hand-over from a second
    // start (InstanceAdaptor), on `bus` and owns `service` there,
    // or, when another Velora already owns it, service + ".instance<pid>".
    // Returns null (and writes one debug line) when the bus is not there or
    // refuses the object.
    static Mpris* start(MainWindow* window, const QDBusConnection& bus);

    // Null once the window is gone.
    MainWindow* window() const;
    // Shows the window on top, restored if it was minimised.
    void raise_window();
    const QString& bus_name() const { return bus_name_; }
    const QDBusConnection& bus() const { return bus_; }

    // The call MprisObject hands to an adaptor's slot, and its end: true
    // when the slot replied itself (refused it).
    void begin_call(const QDBusMessage& call);
    bool end_call();
    // Answers the call under way with an error.
    void refuse(QDBusError::ErrorType type, const QString& message);
    // The unique bus name of the call's sender.
    QString caller() const { return call_.service(); }

    // Why `value` cannot be set as property `name` of the player ("" when
    // it can): LoopStatus one of "None", "Playlist", "Track"; Shuffle a
    // boolean; Rate 1, the one speed; Volume a number.
    static QString check_value(const QString& name, const QVariant& value);

    // A song's track id, for as long as it stays in the queue, and back;
    // 0 for a path that names no song.
    static QDBusObjectPath track_path(quint64 id);
    static quint64 track_id_of(const QDBusObjectPath& path);
    // The id that stands for no track.
    static const QString no_track;
    // The track ids of the queue's songs, in their order.
    QList<QDBusObjectPath> tracks() const;
    // The metadata of the queue's song at row: the playing one's in full.
    QVariantMap track_metadata(int row) const;
    // The queue's row of a track id, -1 for none.
    int row_of(const QDBusObjectPath& track) const;

    // Values of the properties, as the interfaces report them.
    QString playback_status() const;
    QVariantMap metadata() const;
    QDBusObjectPath track_id() const;
    double volume() const;
    qint64 position_us() const;
    bool can_play() const;
    bool can_pause() const;
    bool can_seek() const;
    bool can_go_next() const;
    bool can_go_previous() const;
    // "None", "Playlist" or "Track": the queue's repeat off, all or one.
    QString loop_status() const;
    bool shuffle() const;

private:
    Mpris(MainWindow* window, const QDBusConnection& bus);
    // The properties that PropertiesChanged reports. Position is left out,
    // as the interface asks: clients follow it from Seeked.
    QVariantMap watched_values() const;
    // Sends PropertiesChanged with the watched properties that differ from
    // what was last sent, once the calls already waiting are handled: a
    // burst of Next calls sends one signal, not one each.
    void notify_changes();
    void send_changes();
    void on_song_changed();
    // Looks for the song's cover off the GUI thread; Metadata gets its
    // mpris:artUrl when one is found for the song still playing.
    void find_cover();
    // PropertiesChanged of the root interface's Fullscreen.
    void notify_fullscreen();
    // The track list's signals, from the queue's.
    void follow_queue();
    void send_track_list_replaced();
    void send_tracks_invalidated();
    void send(const QString& interface, const QString& name, const QVariantList& arguments);

    QPointer<MainWindow> window_;
    QDBusConnection bus_;
    QString bus_name_;
    // Counts the songs opened: none yet, no track.
    quint64 track_number_ = 0;
    // file:// address of the song's cover; "" while none is known.
    QString art_url_;
    OffThreadCall* covers_ = nullptr;
    QVariantMap sent_;
    QTimer* changes_ = nullptr;
    QDBusMessage call_;
    bool replied_ = false;
};

// org.mpris.MediaPlayer2: the application.
class MprisRoot : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(bool Fullscreen READ fullscreen WRITE set_fullscreen)
    Q_PROPERTY(bool CanSetFullscreen READ can_set_fullscreen)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supported_uri_schemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supported_mime_types)

public:
    explicit MprisRoot(Mpris* mpris);

    bool can_quit() const { return true; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return true; }
    bool fullscreen() const;
    void set_fullscreen(bool on);
    bool can_set_fullscreen() const { return true; }
    QString identity() const { return "Velora"; }
    QString desktop_entry() const { return Mpris::desktop_entry; }
    QStringList supported_uri_schemes() const { return {"file"}; }
    QStringList supported_mime_types() const;

public slots:
    void Raise();
    void Quit();

private:
    Mpris* mpris_;
};

// org.mpris.MediaPlayer2.Player: the transport. Times are microseconds.
class MprisPlayer : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE set_volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ rate WRITE set_rate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QString LoopStatus READ loop_status WRITE set_loop_status)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE set_shuffle)
    Q_PROPERTY(bool CanGoNext READ can_go_next)
    Q_PROPERTY(bool CanGoPrevious READ can_go_previous)
    Q_PROPERTY(bool CanPlay READ can_play)
    Q_PROPERTY(bool CanPause READ can_pause)
    Q_PROPERTY(bool CanSeek READ can_seek)
    Q_PROPERTY(bool CanControl READ can_control)

public:
    explicit MprisPlayer(Mpris* mpris);

    QString playback_status() const { return mpris_->playback_status(); }
    QVariantMap metadata() const { return mpris_->metadata(); }
    double volume() const { return mpris_->volume(); }
    void set_volume(double v);
    qlonglong position() const { return mpris_->position_us(); }
    // One speed only: another is refused (Mpris::check_value).
    double rate() const { return 1.0; }
    void set_rate(double) {}
    bool can_go_next() const { return mpris_->can_go_next(); }
    bool can_go_previous() const { return mpris_->can_go_previous(); }
    QString loop_status() const { return mpris_->loop_status(); }
    void set_loop_status(const QString& status);
    bool shuffle() const { return mpris_->shuffle(); }
    void set_shuffle(bool on);
    bool can_play() const { return mpris_->can_play(); }
    bool can_pause() const { return mpris_->can_pause(); }
    bool can_seek() const { return mpris_->can_seek(); }
    bool can_control() const { return true; }

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    // What N and P do.
    void Next();
    void Previous();
    void Seek(qlonglong offset_us);
    void SetPosition(const QDBusObjectPath& track_id, qlonglong position_us);
    // Local files only (local_file_from_uri): any other address is answered
    // with InvalidArgs and changes nothing. The file, or a folder's or
    // playlist's songs, replace the queue.
    void OpenUri(const QString& uri);

signals:
    void Seeked(qlonglong position_us);

private:
    Mpris* mpris_;
};

// org.mpris.MediaPlayer2.TrackList: the queue, each song by a track id of
// its own. The queue (SongQueue) is the list; this only reads and edits it
// through the window.
class MprisTrackList : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.TrackList")
    Q_PROPERTY(QList<QDBusObjectPath> Tracks READ tracks)
    Q_PROPERTY(bool CanEditTracks READ can_edit_tracks)

public:
    explicit MprisTrackList(Mpris* mpris);

    QList<QDBusObjectPath> tracks() const { return mpris_->tracks(); }
    bool can_edit_tracks() const { return true; }

public slots:
    // Ids not in the queue are left out.
    QList<QVariantMap> GetTracksMetadata(const QList<QDBusObjectPath>& track_ids);
    // A local file (or a folder's or playlist's songs) after the track given,
    // first for NoTrack; an unknown track or an address that is not a local
    // file is answered with InvalidArgs.
    void AddTrack(const QString& uri, const QDBusObjectPath& after_track, bool set_as_current);
    // An id not in the queue changes nothing, as the interface asks.
    void RemoveTrack(const QDBusObjectPath& track_id);
    void GoTo(const QDBusObjectPath& track_id);

signals:
    // Declared for the introspection; Mpris sends them.
    void TrackListReplaced(const QList<QDBusObjectPath>& tracks, const QDBusObjectPath& current_track);
    void TrackAdded(const QVariantMap& metadata, const QDBusObjectPath& after_track);
    void TrackRemoved(const QDBusObjectPath& track_id);
    void TrackMetadataChanged(const QDBusObjectPath& track_id, const QVariantMap& metadata);

private:
    Mpris* mpris_;
};

#endif
