#ifndef VELORA_RENDER_MP4WRITER_H
#define VELORA_RENDER_MP4WRITER_H

#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Writes a video with FFmpeg's libraries: H.264 (libx264, yuv420p) from
// converted pictures, and the song's audio as AAC 192 kb/s (copied when it
// is AAC already); in MP4, M4V and MOV with the index at the front
// (faststart), or in Matroska. The song's title, artist and album go into
// the video's metadata.
//
// Threads: open(), start_audio(), finish() and abandon() are called by the
// thread that owns the writer; write_video() by one encoding thread at a time
// (it may be another), between start_audio() and finish(). The audio is
// decoded on a thread of the writer's own and encoded there or in pieces on
// a few more, kept about a second ahead of the video so the muxer interleaves
// without buffering the whole song; the muxer is shared under a lock.
// libx264 adds its own threads.
struct AVFrame;
struct AVPacket;

class Mp4Writer
{
public:
    Mp4Writer();
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // How libx264 trades speed for size: a speed preset, and options in
    // x264's own "key=value:key=value" form on top of it.
    struct Encoder {
        const char* preset;
        const char* options;
    };
    // The pictures are thin outlines on a flat background, where the slower
    // presets' motion and partition searches find little: the fastest preset
    // with arithmetic coding, the deblocking filter and adaptive quantisation
    // back on keeps their size at a little over half the processor time.
    static constexpr Encoder default_encoder{"ultrafast", "cabac=1:deblock=0,0:aq-mode=1"};
    // What ffmpeg's users reach for, as the benchmark's reference renders.
    static constexpr Encoder reference_encoder{"superfast", ""};

    // What the video stream is made with.
    struct Video {
        int width = 1920;
        int height = 1080;
        int fps = 60;
        Encoder encoder = default_encoder;
        int crf = 18;
        // x264's VBV cap in bits per second, with a buffer of this many
        // bits; 0: no cap.
        long long max_rate = 0;
        long long buffer = 0;
        // libx264's threads, each with pictures of its own in flight; 0: as
        // many as it sees fit for the cores.
        int threads = 0;
        // The threads share each picture (slices) instead of taking one
        // each: the pictures in flight do not grow with the threads, but
        // the encoding is slower and the file a little larger.
        bool sliced = false;
    };

    // Sets up both streams and writes the header to `path`, in `format` (an
    // FFmpeg muxer name). Paths are the file system's bytes. On failure,
    // returns false with `error()` set; the caller removes the file.
    bool open(const QByteArray& path, const QString& format, const QByteArray& song, const Video& video);

    // Starts the audio thread, with `workers` threads encoding a transcoded
    // song's audio in pieces (1: on the audio thread alone). Call once after
    // open().
    void start_audio(int workers = 1);

    struct FrameFree {
        void operator()(AVFrame* frame) const;
    };
    using VideoFrame = std::unique_ptr<AVFrame, FrameFree>;

    // Encodes frame `index` (shown at index / fps). Frames come in order.
    bool write_video(VideoFrame frame, long long index);

    // Flushes both encoders, joins the audio thread and writes the index.
    bool finish();

    // Stops the audio thread without finishing the file.
    void abandon();

    QString error() const;

    // Processor seconds of the audio's threads (decoding, resampling, AAC).
    double audio_seconds() const { return audio_seconds_; }

    // The song's duration in seconds, known after open().
    double song_duration() const { return song_duration_; }

private:
    struct Context;
    bool open_input(const QByteArray& song);
    bool open_output(const QByteArray& path, const QString& format);
    bool open_video(const Video& video);
    bool open_audio();
    bool write_header(const QByteArray& path, const QString& format);

    bool write_packet(AVPacket* packet, int stream);
    bool drain_video(bool flush);
    void audio_loop();
    // Waits until the video has caught up with `seconds` of audio.
    void pace_audio(double seconds);
    bool fail(const QString& message);

    std::unique_ptr<Context> c_;
    std::thread audio_thread_;
    std::atomic<bool> stop_audio_{false};
    std::mutex mux_mutex_;
    mutable std::mutex error_mutex_;
    QString error_;
    // The video's time so far, for pacing the audio.
    std::mutex pace_mutex_;
    std::condition_variable pace_;
    double video_time_ = 0.0;
    bool video_done_ = false;
    int audio_workers_ = 1;
    double audio_seconds_ = 0.0;
    double song_duration_ = 0.0;
    int fps_ = 0;
};

#endif
