#include "app/songqueue.h"

#include <algorithm>
#include <numeric>

void SongQueue::set_songs(const SongPaths& songs)
{
    songs_ = songs;
    deal(-1);
}

void SongQueue::append(const SongPaths& songs)
{
    if (position_ < 0) {
        songs_ = songs;
        deal(0);
        return;
    }
    for (const QByteArray& song : songs) {
        const int index = int(songs_.size());
        songs_ << song;
        // Among the places after the current song, the end included.
        const int after = position_ + 1;
        const int place = shuffle_ ? after + int(random_.bounded(int(order_.size()) - after + 1)) : int(order_.size());
        order_.insert(place, index);
    }
    deal_next_round();
}

int SongQueue::at(int position) const
{
    return position >= 0 && position < order_.size() ? order_[position] : -1;
}

int SongQueue::current() const
{
    return at(position_);
}

QByteArray SongQueue::current_path() const
{
    const int i = current();
    return i >= 0 ? songs_[i] : QByteArray();
}

void SongQueue::deal(int first)
{
    order_.resize(songs_.size());
    std::iota(order_.begin(), order_.end(), 0);
    if (shuffle_) {
        // Fisher-Yates by hand: std::shuffle wants a standard engine, and
        // QRandomGenerator's bounded() draws without modulo bias.
        for (int i = int(order_.size()) - 1; i > 0; --i)
            std::swap(order_[i], order_[int(random_.bounded(i + 1))]);
    }
    if (shuffle_ && first >= 0 && first < order_.size()) {
        order_.removeOne(first);
        order_.prepend(first);
    }
    position_ = order_.isEmpty() ? -1 : 0;
    deal_next_round();
}

void SongQueue::deal_next_round()
{
    next_round_.clear();
    if (!shuffle_ || order_.isEmpty())
        return;
    // The next round's order is dealt now, so that the song after the last
    // is known ahead (it is decoded before the last ends). It never starts
    // with the song this round ends on, so no song plays twice in a row.
    next_round_ = order_;
    for (int i = int(next_round_.size()) - 1; i > 0; --i)
        std::swap(next_round_[i], next_round_[int(random_.bounded(i + 1))]);
    if (next_round_.size() > 1 && next_round_.first() == order_.last())
        std::swap(next_round_[0], next_round_[1]);
}

int SongQueue::round_start() const
{
    if (order_.isEmpty())
        return -1;
    return shuffle_ ? next_round_.value(0, order_.first()) : order_.first();
}

int SongQueue::following() const
{
    if (position_ < 0)
        return -1;
    if (repeat_ == Repeat::one)
        return current();
    return next();
}

int SongQueue::next() const
{
    if (position_ < 0)
        return -1;
    if (position_ + 1 < order_.size())
        return at(position_ + 1);
    return repeat_ == Repeat::all ? round_start() : -1;
}

int SongQueue::previous() const
{
    if (position_ < 0)
        return -1;
    if (position_ > 0)
        return at(position_ - 1);
    return repeat_ == Repeat::all ? order_.last() : -1;
}

void SongQueue::go_to(int index)
{
    if (index < 0 || index >= songs_.size())
        return;
    if (position_ + 1 < order_.size() && at(position_ + 1) == index) {
        ++position_;
        return;
    }
    if (position_ == order_.size() - 1 && index == round_start() && index != current()) {
        // A new round: shuffled, in the order dealt ahead for it.
        if (shuffle_) {
            order_ = next_round_;
            deal_next_round();
        }
        position_ = 0;
        return;
    }
    position_ = int(order_.indexOf(index));
}

bool SongQueue::advance()
{
    const int to = following();
    if (to < 0)
        return false;
    go_to(to);
    return true;
}

void SongQueue::restart()
{
    if (shuffle_ && !next_round_.isEmpty()) {
        order_ = next_round_;
        deal_next_round();
    }
    position_ = order_.isEmpty() ? -1 : 0;
}

SongQueue::Repeat SongQueue::cycle_repeat()
{
    repeat_ = repeat_ == Repeat::off ? Repeat::all : repeat_ == Repeat::all ? Repeat::one : Repeat::off;
    return repeat_;
}

void SongQueue::set_shuffle(bool on)
{
    if (on == shuffle_)
        return;
    shuffle_ = on;
    const int playing = current();
    deal(playing);
    if (!on && playing >= 0)
        position_ = playing;
}

QString repeat_name(SongQueue::Repeat repeat)
{
    switch (repeat) {
    case SongQueue::Repeat::all:
        return "all";
    case SongQueue::Repeat::one:
        return "one";
    case SongQueue::Repeat::off:
        break;
    }
    return "off";
}

bool repeat_from_name(const QString& name, SongQueue::Repeat& repeat)
{
    for (SongQueue::Repeat r : {SongQueue::Repeat::off, SongQueue::Repeat::all, SongQueue::Repeat::one}) {
        if (name == repeat_name(r)) {
            repeat = r;
            return true;
        }
    }
    return false;
}
