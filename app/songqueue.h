#ifndef VELORA_APP_SONGQUEUE_H
#define VELORA_APP_SONGQUEUE_H

#include <QAbstractListModel>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "app/songpath.h"
#include "app/songtags.h"

// The songs to play one after another, where playback stands in them, and
// the repeat and shuffle modes that choose the next one. As a list model it
// is the one copy of the queue that the window's list, its title's "(3/12)"
// and the desktop's track list all read; a row is a song in the songs' own
// order (not play order). No window, no engine: it only answers which song
// comes next, so the moves are tested on their own. GUI thread.
class SongQueue : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Repeat { off, all, one };
    enum Role {
        // The title tag, else the file name.
        title_role = Qt::UserRole + 1,
        artist_role,
        // qint64 milliseconds, -1 while unknown.
        length_role,
        // The song's path as the file system's bytes.
        path_role,
        // The current song.
        playing_role,
        // quint64, the song's for as long as it stays in the queue.
        id_role,
    };

    explicit SongQueue(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Rows may be dragged, to reorder them.
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Replaces the songs; the first in play order becomes current (with
    // shuffle on, a random one). An empty list leaves no current song.
    void set_songs(const SongPaths& songs);
    SongPaths songs() const;
    QByteArray path(int row) const;
    int size() const { return int(entries_.size()); }
    bool empty() const { return entries_.isEmpty(); }

    // Adds songs at the end, or before `row`. They play after the current
    // song: in their place without shuffle, with shuffle at random places
    // among the songs still to come this round. Into an empty queue, they
    // are as set_songs() gives them.
    void append(const SongPaths& songs);
    void insert(int row, const SongPaths& songs);
    // Takes the song out. The current one's place goes to the song that
    // followed it in play order, or after the last, to the one before.
    void remove(int row);
    // Moves the song at `from` to row `to`; without shuffle, play order
    // follows.
    void move(int from, int to);

    // The row of a song by its id, -1 when it left the queue.
    int row_of(quint64 id) const;
    quint64 id(int row) const;
    const SongTags& tags(int row) const;
    // Tags read off the GUI thread for the songs of ids first_id on, one
    // each; songs that left the queue meanwhile are passed over.
    void set_tags(quint64 first_id, const QList<SongTags>& tags);

    // Index into songs() of the current song, -1 when there is none.
    int current() const;
    QByteArray current_path() const;
    // 1-based place of the current song in play order, for "(3/12)".
    int place() const { return position_ + 1; }
    // The current song is the last of this round's play order.
    bool at_last_place() const { return position_ >= 0 && position_ == order_.size() - 1; }

    // The song that follows when the current one ends by itself: the same
    // one on repeat one, the first again after the last on repeat all, -1
    // after the last with repeat off. Does not move.
    int following() const;
    // Where N and P go: the next or previous song in play order, wrapping
    // round on repeat all (repeat one does not hold the user back); -1 when
    // there is none.
    int next() const;
    int previous() const;
    bool can_go_next() const { return next() >= 0; }
    bool can_go_previous() const { return previous() >= 0; }

    // Makes the song at `index` (into songs()) current. Going past the end
    // of play order on repeat all with shuffle on deals a new order, so
    // every song plays once a round.
    void go_to(int index);
    // Moves as following() says; false, and no move, when nothing follows.
    bool advance();
    // Back to the first song of play order; with shuffle on, of a new round.
    void restart();

    Repeat repeat() const { return repeat_; }
    void set_repeat(Repeat repeat) { repeat_ = repeat; }
    // Off, all, one, off...
    Repeat cycle_repeat();
    bool shuffle() const { return shuffle_; }
    // On: the current song stays current and the others follow in a random
    // order. Off: play order is the songs' own from the current one on.
    void set_shuffle(bool on);

    // Tests seed it to get the same order every run.
    void seed(quint32 value) { random_.seed(value); }

private:
    struct Entry {
        QByteArray path;
        quint64 id = 0;
        SongTags tags;
    };

    // Play order over songs(): a list of indices, shuffled or not.
    void deal(int first);
    // With shuffle on, the order of the round after this one.
    void deal_next_round();
    // The first song of the next round.
    int round_start() const;
    int at(int position) const;
    // Entries with new ids for songs.
    QList<Entry> entries_of(const SongPaths& songs);
    // The rows of the current song before and after a change are repainted.
    void current_changed_from(int before);
    // Maps every row index of the play orders through `map`.
    template <typename Map>
    void remap_orders(Map map);

    QList<Entry> entries_;
    QList<int> order_;
    QList<int> next_round_;
    int position_ = -1;
    quint64 next_id_ = 1;
    Repeat repeat_ = Repeat::off;
    bool shuffle_ = false;
    QRandomGenerator random_{QRandomGenerator::securelySeeded()};
};

// "off", "all", "one": the names stored settings and status messages use.
QString repeat_name(SongQueue::Repeat repeat);
// The mode of a stored name; false for an unknown one.
bool repeat_from_name(const QString& name, SongQueue::Repeat& repeat);

#endif
