/*
 * Keeps the songs in row order in entries_ and, apart from them, a play order order_ of row
 * indices with position_ at the current place; with shuffle on, next_round_ holds the following
 * round ready. Each edit to entries_ remaps both orders through remap_orders inside the model's
 * begin/end notifications. The moves only read or step position_, and current_changed_from
 * repaints the old and new playing rows.
 */
#include "app/songqueue.h"

#include <algorithm>
#include <numeric>

SongQueue::SongQueue(QObject* parent) : QAbstractListModel(parent)
{}

int SongQueue::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : size();
}

QVariant SongQueue::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= size())
        return {};
    const Entry& entry = entries_[index.row()];
    // The display text adds the artist after an em dash only when one is known.
    const QString title = entry.tags.title.isEmpty() ? shown_path(path_file_name(entry.path)) : entry.tags.title;
    switch (role) {
    case Qt::DisplayRole:
        return entry.tags.artist.isEmpty() ? title : title + QString::fromUtf8(" \u2014 ") + entry.tags.artist;
    case Qt::ToolTipRole:
        return shown_path(entry.path);
    case title_role:
        return title;
    case artist_role:
        return entry.tags.artist;
    case length_role:
        return entry.tags.length_ms;
    case path_role:
        return entry.path;
    case playing_role:
        return index.row() == current();
    case id_role:
        return entry.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> SongQueue::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names[title_role] = "title";
    names[artist_role] = "artist";
    names[length_role] = "length";
    names[path_role] = "path";
    names[playing_role] = "playing";
    names[id_role] = "id";
    return names;
}

Qt::ItemFlags SongQueue::flags(const QModelIndex& index) const
{
    return QAbstractListModel::flags(index) | (index.isValid() ? Qt::ItemIsDragEnabled : Qt::NoItemFlags);
}

QList<SongQueue::Entry> SongQueue::entries_of(const SongPaths& songs)
{
    QList<Entry> entries;
    entries.reserve(songs.size());
    for (const QByteArray& song : songs)
        entries.append({song, next_id_++, {}});
    return entries;
}

void SongQueue::set_songs(const SongPaths& songs)
{
    beginResetModel();
    entries_ = entries_of(songs);
    deal(-1);
    endResetModel();
}

SongPaths SongQueue::songs() const
{
    SongPaths paths;
    paths.reserve(entries_.size());
    for (const Entry& entry : entries_)
        paths.append(entry.path);
    return paths;
}

QByteArray SongQueue::path(int row) const
{
    return row >= 0 && row < size() ? entries_[row].path : QByteArray();
}

template <typename Map>
void SongQueue::remap_orders(Map map)
{
    for (QList<int>* order : {&order_, &next_round_})
        for (int& i : *order)
            i = map(i);
}

void SongQueue::append(const SongPaths& songs)
{
    insert(size(), songs);
}

void SongQueue::insert(int row, const SongPaths& songs)
{
    if (songs.isEmpty())
        return;
    row = std::clamp(row, 0, size());
    const int n = int(songs.size());
    const bool was_empty = entries_.isEmpty();
    beginInsertRows(QModelIndex(), row, row + n - 1);
    entries_ = entries_.mid(0, row) + entries_of(songs) + entries_.mid(row);
    if (was_empty) {
        deal(-1);
    } else {
        // Example: inserting 2 songs at row 1 turns play order [0,1,2] into [0,3,4] before the new
        // rows 1 and 2 are placed.
        remap_orders([row, n](int i) { return i >= row ? i + n : i; });
        if (shuffle_) {
            // Each new song joins those still to come and swaps with a random
            // one of them (inside-out Fisher-Yates), so the rest of the round
            // stays a uniform shuffle.
            QList<int> rest = order_.mid(position_ + 1);
            for (int k = row; k < row + n; ++k) {
                rest.append(k);
                std::swap(rest.last(), rest[int(random_.bounded(quint32(rest.size())))]);
            }
            order_ = order_.mid(0, position_ + 1) + rest;
            deal_next_round();
        } else {
            // An unshuffled deal makes position equal row, so setting position_ to the shifted
            // current row keeps the same song playing.
            const int playing = current();
            deal(-1);
            position_ = playing;
        }
    }
    endInsertRows();
}

void SongQueue::remove(int row)
{
    if (row < 0 || row >= size())
        return;
    // Looked up before remapping, while order_ still holds the old row numbers.
    const int removed_at = int(order_.indexOf(row));
    const bool was_current = removed_at == position_;
    beginRemoveRows(QModelIndex(), row, row);
    entries_.removeAt(row);
    order_.removeAt(removed_at);
    next_round_.removeOne(row);
    if (removed_at < position_)
        --position_;
    position_ = std::min(position_, int(order_.size()) - 1);
    // Applied after the removals, so the removed row no longer occurs and only later rows drop by
    // one.
    remap_orders([row](int i) { return i > row ? i - 1 : i; });
    if (shuffle_)
        deal_next_round();
    endRemoveRows();
    // Sent after endRemoveRows so views know the new row count; with -1 as the old row only the
    // new current row is refreshed.
    if (was_current)
        current_changed_from(-1);
}

void SongQueue::move(int from, int to)
{
    if (from < 0 || from >= size() || to < 0 || to >= size() || from == to)
        return;
    // Qt counts the destination in rows before the move, so a move down targets to + 1; if
    // beginMoveRows refuses the move, nothing changes.
    if (!beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to))
        return;
    entries_.move(from, to);
    // Example: moving row 1 to row 3 maps 1 to 3, and 2 and 3 down to 1 and 2.
    remap_orders([from, to](int i) {
        if (i == from)
            return to;
        if (from < to && i > from && i <= to)
            return i - 1;
        if (to < from && i >= to && i < from)
            return i + 1;
        return i;
    });
    if (!shuffle_) {
        const int playing = current();
        deal(-1);
        position_ = playing;
    }
    endMoveRows();
}

int SongQueue::row_of(quint64 id) const
{
    for (int row = 0; row < size(); ++row)
        if (entries_[row].id == id)
            return row;
    return -1;
}

quint64 SongQueue::id(int row) const
{
    return row >= 0 && row < size() ? entries_[row].id : 0;
}

const SongTags& SongQueue::tags(int row) const
{
    static const SongTags none;
    return row >= 0 && row < size() ? entries_[row].tags : none;
}

void SongQueue::set_tags(quint64 first_id, const QList<SongTags>& tags)
{
    int first = size();
    int last = -1;
    for (int row = 0; row < size(); ++row) {
        // The subtraction wraps for ids below first_id, which the next test discards; k is the
        // song's index into tags.
        const quint64 k = entries_[row].id - first_id;
        if (entries_[row].id < first_id || k >= quint64(tags.size()))
            continue;
        entries_[row].tags = tags[qsizetype(k)];
        first = std::min(first, row);
        last = row;
    }
    if (last >= 0)
        emit dataChanged(index(first), index(last), {Qt::DisplayRole, title_role, artist_role, length_role});
}

void SongQueue::current_changed_from(int before)
{
    const int now = current();
    if (now == before)
        return;
    for (int row : {before, now})
        if (row >= 0 && row < size())
            emit dataChanged(index(row), index(row), {playing_role});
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
    return path(current());
}

void SongQueue::deal(int first)
{
    order_.resize(entries_.size());
    std::iota(order_.begin(), order_.end(), 0);
    if (shuffle_) {
        // Fisher-Yates by hand: std::shuffle wants a standard engine, and
        // QRandomGenerator's bounded() draws without modulo bias.
        for (int i = int(order_.size()) - 1; i > 0; --i)
            std::swap(order_[i], order_[int(random_.bounded(i + 1))]);
    }
    // Moving the given song to the front makes it current without disturbing the random order of
    // the rest.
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
    // Example: a round ending on row 4 with the next dealt as [4,2,0] becomes [2,4,0].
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
    // Wraps to the last of this round, not to the round dealt ahead.
    return repeat_ == Repeat::all ? order_.last() : -1;
}

void SongQueue::go_to(int index)
{
    if (index < 0 || index >= size())
        return;
    const int before = current();
    if (position_ + 1 < order_.size() && at(position_ + 1) == index) {
        ++position_;
    } else if (position_ == order_.size() - 1 && index == round_start() && index != current()) {
        // A new round: shuffled, in the order dealt ahead for it.
        if (shuffle_) {
            // The round dealt ahead becomes current and a fresh one is dealt after it, so
            // round_start() again names what next() promised.
            order_ = next_round_;
            deal_next_round();
        }
        position_ = 0;
    } else {
        // Any other jump, including back to an earlier song, keeps the round and moves to where
        // that row sits in play order.
        position_ = int(order_.indexOf(index));
    }
    current_changed_from(before);
}

bool SongQueue::advance()
{
    // On repeat one this is the current song, which go_to finds by indexOf, so position_ stays
    // put.
    const int to = following();
    if (to < 0)
        return false;
    go_to(to);
    return true;
}

void SongQueue::restart()
{
    const int before = current();
    if (shuffle_ && !next_round_.isEmpty()) {
        order_ = next_round_;
        deal_next_round();
    }
    position_ = order_.isEmpty() ? -1 : 0;
    current_changed_from(before);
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
    // On, the playing song is dealt first and stays current at position 0; off, rows are dealt in
    // order and position_ then points at the playing row.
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
    // Parsing goes through repeat_name, so stored and parsed names cannot differ.
    for (SongQueue::Repeat r : {SongQueue::Repeat::off, SongQueue::Repeat::all, SongQueue::Repeat::one}) {
        if (name == repeat_name(r)) {
            repeat = r;
            return true;
        }
    }
    return false;
}
