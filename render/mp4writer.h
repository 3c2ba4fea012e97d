#ifndef VELORA_RENDER_MP4WRITER_H
#define VELORA_RENDER_MP4WRITER_H

#include <QImage>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Writes an MP4 with FFmpeg's libraries: H.264 (libx264, yuv420p, CRF 18)
// from QImages, and the song's audio as AAC 192 kb/s (copied when it is AAC
// already), with the index at the front (faststart).
//
// The audio is transcoded on a thread of its own, kept about a second ahead
// of the video so the muxer interleaves without buffering the whole song.
// Video frames are encoded on the thread that calls write_video(); libx264
// adds its own threads.
struct AVFrame;

class Mp4Writer {
public:
    Mp4Writer();
    ~Mp4Writer();
    Mp4Writer(const Mp4Writer&) = delete;
    Mp4Writer& operator=(const Mp4Writer&) = delete;

    // libx264's speed preset. Measured at 1920x1080 60 fps, CRF 18, on a
    // rendered video: "superfast" takes 0.69 of the processor time of
    // "veryfast" for files 1.5 times larger, with the same SSIM against the
    // source (0.9995); "ultrafast" 0.30 of it for 2.5 times larger files.
    static constexpr const char* default_preset = "superfast";

    // Sets up both streams and writes the header to `path`. On failure,
    // returns false with `error()` set; the caller removes the file.
    bool open(const QString& path, const QString& format, const QString& song, int width, int height, int fps,
              const char* preset = default_preset);

    // Starts the audio thread. Call once after open().
    void start_audio();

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

    // Seconds spent encoding video (calling thread) and
    // transcoding audio (its thread).
    double video_seconds() const { return video_seconds_; }
    double audio_seconds() const { return audio_seconds_; }

    // The song's duration in seconds, known after open().
    double song_duration() const { return song_duration_; }

private:
    struct Context;
    bool write_packet(void* packet, int stream);
    bool drain_video(bool flush);
    void audio_loop();
    void set_error(const QString& message);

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
    double video_seconds_ = 0.0;
    double audio_seconds_ = 0.0;
    double song_duration_ = 0.0;
    int fps_ = 0;
};

// Converts pictures (QImage::Format_RGB32) for the encoder: BT.709 YUV
// 4:2:0, the encoder's input. One thread at a time: a converter per drawing
// thread, so that the conversion runs beside the drawing of the picture.
struct SwsContext;

class FrameConverter {
public:
    // `threads`: how many threads the conversion of one picture uses.
    FrameConverter(int width, int height, int threads);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // False when the conversion could not be set up.
    bool ok() const { return scale_ != nullptr; }
    // Null on failure; `image` must have the converter's size.
    Mp4Writer::VideoFrame convert(const QImage& image);
    // Seconds spent in convert().
    double seconds() const { return seconds_; }

private:
    SwsContext* scale_ = nullptr;
    AVFrame* source_ = nullptr; // borrows each QImage's pixels
    double seconds_ = 0.0;
};

#endif
