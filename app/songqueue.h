#ifndef VELORA_APP_SONGQUEUE_H
#define VELORA_APP_SONGQUEUE_H

#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include "app/songpath.h"

// The songs to play one after another, where playback stands in them, and
// the repeat and shuffle modes that choose the next one. No window, no
// engine: it only answers which song comes next, so the moves are tested
// on their own. GUI thread.
class SongQueue
{
public:
    enum class Repeat { off, all, one };

    // Replaces the songs; the first in play order becomes current (with
    // shuffle on, a random one). An empty list leaves no current song.
    void set_songs(const SongPaths& songs);
    // Adds songs after the last; the current song stays current. In play
    // order they come after the current one: at the end, or with shuffle on
    // each at a random place among the songs still to come this round. On
    // an empty queue the first of them becomes current, shuffled or not.
    void append(const SongPaths& songs);
    const SongPaths& songs() const { return songs_; }
    int size() const { return int(songs_.size()); }
    bool empty() const { return songs_.isEmpty(); }

    // Index into songs() of the current song, -1 when there is none.
    int current() const;
    QByteArray current_path() const;
    // 1-based place of the current song in play order, for "(3/12)".
    int place() const { return position_ + 1; }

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
    // Play order over songs(): a list of indices, shuffled or not.
    void deal(int first);
    // With shuffle on, the order of the round after this one.
    void deal_next_round();
    // The first song of the next round.
    int round_start() const;
    int at(int position) const;

    SongPaths songs_;
    QList<int> order_;
    QList<int> next_round_;
    int position_ = -1;
    Repeat repeat_ = Repeat::off;
    bool shuffle_ = false;
    QRandomGenerator random_{QRandomGenerator::securelySeeded()};
};

// "off", "all", "one": the names stored settings and status messages use.
QString repeat_name(SongQueue::Repeat repeat);
// The mode of a stored name; false for an unknown one.
bool repeat_from_name(const QString& name, SongQueue::Repeat& repeat);

#endif
