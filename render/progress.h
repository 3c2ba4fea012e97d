#ifndef VELORA_RENDER_PROGRESS_H
#define VELORA_RENDER_PROGRESS_H

#include <QString>

// Where a batch stands as one of its songs starts.
struct BatchPlace {
    int song = 0; // from 1
    int songs = 0;
    // Seconds of music in the songs before this one, and in the whole batch.
    double music_done = 0.0;
    double music_total = 0.0;
    // Wall seconds the batch has taken before this song.
    double elapsed = 0.0;
};

// "m:ss", minutes running on past an hour.
QString clock_text(double seconds);

// A render's progress on stderr: a bar redrawn about twice a second on a
// terminal, otherwise a plain line at every tenth. In a batch, both also
// tell the song's place and the music and time the batch has left.
// Thread: one at a time (the encoding thread calls update()).
class Progress
{
public:
    Progress(long long frames, double song_seconds, bool enabled, const BatchPlace* batch = nullptr);

    // `done` frames of this song encoded, `elapsed` wall seconds into it.
    void update(long long done, double elapsed);

private:
    void draw_bar(long long done, double fps, double left);
    void print_tenth(long long done, double fps, double left);
    // "music 1:10 done, 4:50 left; done in about 0:40": the batch's, counting
    // this song's `done` frames.
    QString batch_text(long long done, double elapsed) const;

    long long total_;
    double song_seconds_;
    bool enabled_;
    bool tty_;
    bool in_batch_;
    BatchPlace batch_;
    double last_ = -1.0;
    int printed_ = 0;
};

#endif
