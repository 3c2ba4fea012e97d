/*
 * Runs the command-line render for one song or for a batch. render_main catches SIGINT and SIGTERM
 * for its whole run. A single song goes straight to the output path. Otherwise it plans where each
 * song's video lands inside the output folder, then renders the songs in order. Planning refuses
 * collisions: two different songs written to one video, or a video whose path is a song of the
 * batch. Songs are compared by device and inode and also by absolute path, so other names for a
 * file are caught. Progress and results go to stderr.
 */
#include "render/batch.h"

#include <QHash>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "app/songpath.h"
#include "render/progress.h"
#include "render/songlength.h"

namespace {

using Clock = std::chrono::steady_clock;

// Atomic so that the handler's store and the render's poll between frames need no lock.
std::atomic<bool> signalled{false};

extern "C" void on_stop_signal(int)
{
    signalled.store(true);
}

// SIGINT and SIGTERM set `signalled` while this lives; the render polls it
// between frames and stops cleanly.
class StopSignals
{
public:
    StopSignals()
    {
        // The old actions are saved so the destructor can restore whatever was installed before
        // the render.
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &old_int_);
        sigaction(SIGTERM, &action, &old_term_);
    }
    ~StopSignals()
    {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGTERM, &old_term_, nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct sigaction old_int_ {};
    struct sigaction old_term_ {};
};

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void print_error(const QString& message)
{
    std::fprintf(stderr, "velora: %s\n", qPrintable(message));
}

// A file as the file system knows it, whatever name it goes by.
using FileId = std::pair<dev_t, ino_t>;

bool file_id(const QByteArray& path, FileId& id)
{
    struct stat status {};
    // A path that does not exist yet, such as a video still to be written, has no id, and callers
    // fall back to its absolute path.
    if (::stat(path.constData(), &status) != 0)
        return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

// `name` in `folder`, as the user wrote the folder.
QByteArray in_folder(const QByteArray& folder, const QByteArray& name)
{
    QByteArray joined = folder;
    // Drops trailing slashes except a lone "/". So "out//" and "out" both give "out/NAME", and "/"
    // gives "/NAME".
    while (joined.size() > 1 && joined.endsWith('/'))
        joined.chop(1);
    return joined.endsWith('/') ? joined + name : joined + '/' + name;
}

// The song's name with its extension replaced by .mp4, keeping its bytes.
QByteArray video_name(const QByteArray& song)
{
    const QByteArray name = path_file_name(song);
    const qsizetype dot = name.lastIndexOf('.');
    // Requiring dot > 0 keeps a leading dot as part of the name: ".song" gives ".song.mp4", and
    // "a.b.flac" gives "a.b.mp4".
    return (dot > 0 ? name.left(dot) : name) + ".mp4";
}

// FOLDER/SUB/NAME.mp4, SUB being where the song lies below its base.
QByteArray video_place(const BatchSong& song, const QByteArray& folder)
{
    const QByteArray name = video_name(song.song);
    if (song.base.isEmpty())
        return in_folder(folder, name);
    const QByteArray base = absolute_path(song.base);
    // The trailing slash stops base "/music" from matching a folder such as "/musicals".
    const QByteArray below = base.endsWith('/') ? base : base + '/';
    const QByteArray from = path_folder(absolute_path(song.song));
    // A song that lies outside its base goes straight into the output folder.
    if (!from.startsWith(below))
        return in_folder(folder, name);
    return in_folder(folder, from.mid(below.size()) + '/' + name);
}

// The batch's songs by what they are, to find a video about to land on one.
struct SongIndex {
    // emplace does not replace an existing entry, so the first song listed for a file is the one
    // found.
    std::map<FileId, QByteArray> by_id;
    QHash<QByteArray, QByteArray> by_name;

    void add(const QByteArray& song)
    {
        FileId id;
        if (file_id(song, id))
            by_id.emplace(id, song);
        by_name.insert(absolute_path(song), song);
    }

    // The song `path` is (or would be written over), or "".
    QByteArray find(const QByteArray& path) const
    {
        FileId id;
        // Checks the file's identity first, so a hard link or symlink to a song is caught. A path
        // that does not exist falls back to its absolute name.
        if (file_id(path, id)) {
            const auto found = by_id.find(id);
            if (found != by_id.end())
                return found->second;
        }
        return by_name.value(absolute_path(path));
    }
};

}

Result<QList<PlannedVideo>> plan_batch(const QList<BatchSong>& songs, const QByteArray& folder)
{
    QList<PlannedVideo> plan;
    SongIndex index;
    for (const BatchSong& s : songs)
        index.add(s.song);
    // Keyed by the video's absolute path; the value is the song as the user wrote it.
    QHash<QByteArray, QByteArray> planned; // video -> song
    for (const BatchSong& s : songs) {
        const QByteArray video = video_place(s, folder);
        const QByteArray song = index.find(s.song);
        const QByteArray earlier = planned.value(absolute_path(video));
        if (!earlier.isEmpty()) {
            // The same song listed twice, under any name, keeps its first video and is skipped.
            // Two different songs on one video stop the whole batch before anything renders.
            if (index.find(earlier) == song)
                continue;
            return Failure{QString("will not render: %1 and %2 would both be written to %3")
                               .arg(shown_path(earlier), shown_path(s.song), shown_path(video))};
        }
        // The video's own path may already be a song of the batch, possibly under another name,
        // and writing the video would replace that song.
        const QByteArray overwritten = index.find(video);
        if (!overwritten.isEmpty()) {
            return Failure{overwritten == song
                               ? QString("will not write %1: it is the song itself").arg(shown_path(video))
                               : QString("will not write %1: it is %2, a song of this batch")
                                     .arg(shown_path(video), shown_path(overwritten))};
        }
        planned.insert(absolute_path(video), s.song);
        plan.append({s.song, video});
    }
    return plan;
}

namespace {

// Renders the planned videos one after the other: a song that fails does not
// stop the rest; an interruption does.
int render_songs(const RenderJob& options, const QList<PlannedVideo>& plan)
{
    // Every length is read before rendering, for the music total and the progress across songs.
    std::vector<double> lengths;
    double music = 0.0;
    for (const PlannedVideo& p : plan) {
        lengths.push_back(song_length(p.song));
        music += lengths.back();
    }
    std::fprintf(stderr, "velora: %lld songs, %s of music\n", static_cast<long long>(plan.size()),
                 qPrintable(clock_text(music)));
    const auto batch_start = Clock::now();
    BatchPlace place;
    place.songs = int(plan.size());
    place.music_total = music;
    QStringList failed;
    for (const PlannedVideo& p : plan) {
        RenderJob job = options;
        job.song = p.song;
        job.output = p.video;
        // Elapsed time and song count are set before this song starts, so progress covers only the
        // songs already done.
        place.elapsed = seconds_since(batch_start);
        std::fprintf(stderr, "velora: song %d of %d: %s -> %s\n", place.song + 1, place.songs,
                     qPrintable(shown_path(p.song)), qPrintable(shown_path(p.video)));
        const auto start = Clock::now();
        // place.song counts from 1 while its song renders, so the progress shows song N of M.
        ++place.song;
        int code = render_failed;
        std::error_code made;
        // An existing folder is not an error, for example a SUB folder shared by several songs.
        // Only a failure to create it skips the render.
        std::filesystem::create_directories(path_folder(p.video).toStdString(), made);
        if (!made)
            code = render(job, signalled, nullptr, true, &place);
        else
            print_error(QString("cannot make the folder %1: %2")
                            .arg(shown_path(path_folder(p.video)), QString::fromStdString(made.message())));
        // A failed song counts as done, so the batch progress still moves on. place.song - 1 is
        // this song's index.
        place.music_done += lengths[size_t(place.song - 1)];
        // An interruption returns at once, with no summary and with the remaining songs not
        // rendered.
        if (code == render_interrupted)
            return code;
        if (code == 0)
            std::fprintf(stderr, "velora: wrote %s in %s\n", qPrintable(shown_path(job.output)),
                         qPrintable(clock_text(seconds_since(start))));
        else
            failed << shown_path(p.song);
    }
    if (failed.isEmpty())
        std::fprintf(stderr, "velora: rendered all %lld songs\n", static_cast<long long>(plan.size()));
    else
        std::fprintf(stderr, "velora: rendered %lld of %lld songs; failed: %s\n",
                     static_cast<long long>(plan.size() - failed.size()), static_cast<long long>(plan.size()),
                     qPrintable(failed.join(", ")));
    return failed.isEmpty() ? 0 : render_failed;
}

int render_one(const RenderJob& options, const QByteArray& song)
{
    RenderJob job = options;
    job.song = song;
    const auto start = Clock::now();
    const int code = render(job, signalled);
    if (code == 0)
        std::fprintf(stderr, "velora: wrote %s in %s\n", qPrintable(shown_path(job.output)),
                     qPrintable(clock_text(seconds_since(start))));
    return code;
}

}

int render_main(const RenderJob& options, const QList<BatchSong>& songs)
{
    const StopSignals stop;
    // An output with a trailing slash names a folder, so even a single song then goes through the
    // plan and gets a video name.
    if (songs.size() == 1 && !options.output.endsWith('/'))
        return render_one(options, songs.first().song);
    const Result<QList<PlannedVideo>> plan = plan_batch(songs, options.output);
    if (!plan) {
        print_error(plan.error());
        return render_failed;
    }
    return render_songs(options, *plan);
}
