/*
 * Writes a video file from drawn pictures and a song's audio. open() goes in a fixed order: it
 * reads the song, sets up the output container and copies the song's tags, starts libx264, then
 * copies the song's AAC packets or sets up a transcoder for other codecs, and finally writes the
 * header. After that, start_audio() runs the audio on its own thread while the caller feeds frames
 * through write_video(). The two threads share the muxer under mux_mutex_, and the audio is held
 * back until the video catches up, through video_time_, pace_mutex_ and pace_. finish() or
 * abandon() ends the audio thread, and the destructor calls abandon().
 */
#include "render/mp4writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include "app/songpath.h"
#include "render/audiotranscoder.h"
#include "render/avtext.h"
#include "render/cputime.h"
#include "render/parallelaudio.h"

namespace {

// The audio may run this far ahead of the video (seconds): enough for the
// muxer to interleave in small runs, small enough to hold little in memory.
constexpr double audio_lead = 1.0;

// The song's tags that the video keeps.
constexpr const char* copied_tags[] = {"title", "artist", "album"};

}

// Owns every libav object of one video; the destructor frees whatever open() got to, so a failure
// part way needs no cleanup of its own.
struct Mp4Writer::Context {
    AVFormatContext* in = nullptr;
    // Index of the chosen audio stream in in->streams; -1 until open_input() finds one.
    int in_stream = -1;

    AVFormatContext* out = nullptr;
    AVStream* video_stream = nullptr;
    AVCodecContext* video = nullptr;
    AVPacket* video_packet = nullptr;

    AVStream* audio_stream = nullptr;
    // Null when the song's AAC packets are copied as they are.
    std::unique_ptr<AudioTranscoder> transcoder;

    ~Context()
    {
        av_packet_free(&video_packet);
        avcodec_free_context(&video);
        avformat_close_input(&in);
        // pb is still open when finish() was never reached or returned early, so it is closed
        // before the context that holds it is freed.
        if (out) {
            if (out->pb)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

Mp4Writer::Mp4Writer() : c_(new Context)
{}

Mp4Writer::~Mp4Writer()
{
    // The audio thread reads c_, so it has to be stopped and joined before c_ goes.
    abandon();
}

QString Mp4Writer::error() const
{
    // fail() and error() are called from the caller's thread and from the audio thread.
    std::lock_guard<std::mutex> lock(error_mutex_);
    return error_;
}

bool Mp4Writer::fail(const QString& message)
{
    std::lock_guard<std::mutex> lock(error_mutex_);
    // Only the first failure is kept; later ones are dropped. It always returns false, which the
    // `ok || fail(...)` idiom relies on.
    if (error_.isEmpty())
        error_ = message;
    return false;
}

bool Mp4Writer::open(const QByteArray& path, const QString& format, const QByteArray& song, const Video& video)
{
    // This logging level is process-wide and applies to every libav call, not only this writer's.
    av_log_set_level(AV_LOG_ERROR);
    fps_ = video.fps;
    // Each step needs the previous one: open_output() reads the input's metadata, open_video()
    // reads the output format's flags, and write_header() needs both streams in place.
    return open_input(song) && open_output(path, format) && open_video(video) && open_audio()
           && write_header(path, format);
}

bool Mp4Writer::open_input(const QByteArray& song)
{
    Context& c = *c_;
    int r = avformat_open_input(&c.in, song.constData(), nullptr, nullptr);
    if (r >= 0)
        r = avformat_find_stream_info(c.in, nullptr);
    if (r < 0)
        return fail(QString("cannot read %1: %2").arg(shown_path(song), av_text(r)));
    const AVCodec* codec = nullptr;
    // A song whose audio has no decoder is refused, even though AAC would only be copied.
    c.in_stream = av_find_best_stream(c.in, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (c.in_stream < 0 || !codec)
        return fail(QString("%1 has no audio stream we can decode").arg(shown_path(song)));
    const AVStream* in = c.in->streams[c.in_stream];
    // The container's duration is in AV_TIME_BASE units. Otherwise the stream's own is used:
    // 441000 in a 1/44100 time base is 10 s.
    if (c.in->duration > 0)
        song_duration_ = double(c.in->duration) / AV_TIME_BASE;
    else if (in->duration > 0)
        song_duration_ = double(in->duration) * av_q2d(in->time_base);
    return true;
}

bool Mp4Writer::open_output(const QByteArray& path, const QString& format)
{
    Context& c = *c_;
    const int r = avformat_alloc_output_context2(&c.out, nullptr, format.toLatin1().constData(), path.constData());
    if (r < 0 || !c.out)
        return fail(QString("cannot set up %1 output: %2").arg(format, av_text(r)));
    // Containers keep tags in the file's header (MP4, MOV, Matroska) or on
    // the audio stream (Ogg, FLAC): take them from either.
    const AVDictionary* sources[] = {c.in->metadata, c.in->streams[c.in_stream]->metadata};
    // The container's tag comes before the stream's, and a key already set on the output is never
    // overwritten. A title in both sources keeps the header's.
    for (const char* key : copied_tags)
        for (const AVDictionary* source : sources)
            if (const AVDictionaryEntry* tag = av_dict_get(source, key, nullptr, 0);
                tag && !av_dict_get(c.out->metadata, key, nullptr, 0))
                if (av_dict_set(&c.out->metadata, key, tag->value, 0) < 0)
                    return fail("out of memory for the video's tags");
    return true;
}

bool Mp4Writer::open_video(const Video& v)
{
    Context& c = *c_;
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    if (!x264)
        return fail("this FFmpeg has no libx264 encoder");
    c.video = avcodec_alloc_context3(x264);
    if (!c.video)
        return fail("out of memory for the H.264 encoder");
    c.video->width = v.width;
    c.video->height = v.height;
    c.video->pix_fmt = AV_PIX_FMT_YUV420P;
    // A time base of 1/fps makes a frame's pts its index: at 30 fps, frame 45 is at 1.5 s.
    c.video->time_base = AVRational{1, v.fps};
    c.video->framerate = AVRational{v.fps, 1};
    c.video->colorspace = AVCOL_SPC_BT709;
    c.video->color_primaries = AVCOL_PRI_BT709;
    c.video->color_trc = AVCOL_TRC_BT709;
    c.video->color_range = AVCOL_RANGE_MPEG;
    // Containers that want codec extradata up front, such as MP4, need the encoder to emit a
    // global header.
    if (c.out->oformat->flags & AVFMT_GLOBALHEADER)
        c.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av_opt_set_int(c.video->priv_data, "crf", v.crf, 0) < 0)
        return fail("libx264 takes no CRF");
    if (v.max_rate > 0) {
        c.video->rc_max_rate = v.max_rate;
        c.video->rc_buffer_size = int(v.buffer);
    }
    if (av_opt_set(c.video->priv_data, "preset", v.encoder.preset, 0) < 0)
        return fail(QString("libx264 has no preset '%1'").arg(v.encoder.preset));
    QByteArray params = v.encoder.options;
    // This joins the caller's x264-params with ':'. For example, "aq-mode=2" becomes
    // "aq-mode=2:sliced-threads=1".
    if (v.sliced)
        params += params.isEmpty() ? "sliced-threads=1" : ":sliced-threads=1";
    if (!params.isEmpty() && av_opt_set(c.video->priv_data, "x264-params", params.constData(), 0) < 0)
        return fail(QString("libx264 takes no options '%1'").arg(QString::fromLatin1(params)));
    c.video->thread_count = v.threads;
    int r = avcodec_open2(c.video, x264, nullptr);
    if (r < 0)
        return fail(QString("cannot start the H.264 encoder: %1").arg(av_text(r)));
    c.video_stream = avformat_new_stream(c.out, nullptr);
    if (!c.video_stream)
        return fail("out of memory for the video stream");
    // The muxer may change this time base in write_header(), which is why drain_video() rescales
    // packets from the encoder's time base to the stream's.
    c.video_stream->time_base = c.video->time_base;
    c.video_stream->avg_frame_rate = c.video->framerate;
    r = avcodec_parameters_from_context(c.video_stream->codecpar, c.video);
    if (r < 0)
        return fail(QString("cannot describe the video stream: %1").arg(av_text(r)));
    c.video_packet = av_packet_alloc();
    return c.video_packet || fail("out of memory for a video packet");
}

bool Mp4Writer::open_audio()
{
    Context& c = *c_;
    const AVStream* in = c.in->streams[c.in_stream];
    c.audio_stream = avformat_new_stream(c.out, nullptr);
    if (!c.audio_stream)
        return fail("out of memory for the audio stream");
    // AAC goes in unchanged. The tag is cleared so that the output muxer picks its own instead of
    // the input container's.
    if (in->codecpar->codec_id == AV_CODEC_ID_AAC) {
        const int r = avcodec_parameters_copy(c.audio_stream->codecpar, in->codecpar);
        if (r < 0)
            return fail(QString("cannot copy the song's audio: %1").arg(av_text(r)));
        c.audio_stream->codecpar->codec_tag = 0;
        c.audio_stream->time_base = in->time_base;
        return true;
    }
    c.transcoder = std::make_unique<AudioTranscoder>();
    if (!c.transcoder->open(in, (c.out->oformat->flags & AVFMT_GLOBALHEADER) != 0))
        return fail(c.transcoder->error());
    c.audio_stream->time_base = c.transcoder->encoder()->time_base;
    const int r = avcodec_parameters_from_context(c.audio_stream->codecpar, c.transcoder->encoder());
    if (r < 0)
        return fail(QString("cannot describe the audio stream: %1").arg(av_text(r)));
    return true;
}

bool Mp4Writer::write_header(const QByteArray& path, const QString& format)
{
    Context& c = *c_;
    // The file is created only here, after both encoders are set up, so an earlier failure leaves
    // no file behind.
    int r = avio_open(&c.out->pb, path.constData(), AVIO_FLAG_WRITE);
    if (r < 0)
        return fail(QString("cannot write %1: %2").arg(shown_path(path), av_text(r)));
    AVDictionary* options = nullptr;
    // The index at the front, so that a player or a site can start before
    // the whole file is there (Matroska has its index in front already).
    if (format != "matroska" && av_dict_set(&options, "movflags", "+faststart", 0) < 0)
        return fail("out of memory for the muxer's options");
    r = avformat_write_header(c.out, &options);
    av_dict_free(&options);
    if (r < 0)
        return fail(QString("cannot write the video's header: %1").arg(av_text(r)));
    return true;
}

bool Mp4Writer::write_packet(AVPacket* packet, int stream)
{
    packet->stream_index = stream;
    // Video packets come from the caller's thread and audio packets from the audio thread. The
    // interleaving muxer orders them by time.
    std::lock_guard<std::mutex> lock(mux_mutex_);
    const int r = av_interleaved_write_frame(c_->out, packet);
    if (r < 0)
        return fail(QString("cannot write the video file: %1").arg(av_text(r)));
    return true;
}

bool Mp4Writer::drain_video(bool flush)
{
    Context& c = *c_;
    for (;;) {
        const int r = avcodec_receive_packet(c.video, c.video_packet);
        // EAGAIN means the encoder wants more frames. EOF counts as done only while flushing and
        // is an error otherwise.
        if (r == AVERROR(EAGAIN) || (flush && r == AVERROR_EOF))
            return true;
        if (r < 0)
            return fail(QString("H.264 encoding failed: %1").arg(av_text(r)));
        av_packet_rescale_ts(c.video_packet, c.video->time_base, c.video_stream->time_base);
        if (!write_packet(c.video_packet, c.video_stream->index))
            return false;
    }
}

void Mp4Writer::FrameFree::operator()(AVFrame* frame) const
{
    av_frame_free(&frame);
}

bool Mp4Writer::write_video(VideoFrame picture, long long index)
{
    Context& c = *c_;
    picture->pts = index;
    const int r = avcodec_send_frame(c.video, picture.get());
    // video_time_ advances even when sending fails, so the audio thread is never left waiting. The
    // error() check also catches failures from the audio thread.
    const bool ok = (r >= 0 || fail(QString("H.264 encoding failed: %1").arg(av_text(r)))) && drain_video(false);
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        // This is the end of the frame just sent: index 29 at 30 fps gives 1.0 s.
        video_time_ = double(index + 1) / fps_;
    }
    pace_.notify_all();
    return ok && error().isEmpty();
}

void Mp4Writer::start_audio(int workers)
{
    audio_workers_ = workers;
    // open() must have succeeded first, since audio_loop() reads c.in and c.in_stream.
    audio_thread_ = std::thread([this] { audio_loop(); });
}

void Mp4Writer::pace_audio(double seconds)
{
    std::unique_lock<std::mutex> lock(pace_mutex_);
    // With audio_lead at 1 s, a packet at 3.5 s waits until the video reaches 2.5 s. Stopping or
    // the end of the video releases it at once.
    pace_.wait(lock, [&] { return stop_audio_ || video_done_ || video_time_ + audio_lead >= seconds; });
}

void Mp4Writer::audio_loop()
{
    const double start = thread_cpu_seconds();
    Context& c = *c_;
    AVStream* in = c.in->streams[c.in_stream];
    // A missing start time counts as zero. A start of 0.5 s shifts every copied packet 0.5 s
    // earlier.
    const int64_t in_start = in->start_time == AV_NOPTS_VALUE ? 0 : in->start_time;
    AudioTranscoder* transcoder = c.transcoder.get();
    // Every encoded audio packet passes through this sink. Packets come from the transcoder
    // directly or from the parallel encoder, and their pts is in the encoder's time base.
    const AudioTranscoder::Sink sink = [&](AVPacket* packet) {
        const AVRational time_base = transcoder->encoder()->time_base;
        pace_audio(double(packet->pts) * av_q2d(time_base));
        av_packet_rescale_ts(packet, time_base, c.audio_stream->time_base);
        return write_packet(packet, c.audio_stream->index);
    };
    AVPacket* packet = av_packet_alloc();
    bool ok = packet || fail("out of memory for an audio packet");
    std::unique_ptr<ParallelAudioEncoder> pieces;
    // Audio is split over several encoders only when it is transcoded and more than one worker was
    // asked for. The workers watch the same stop flag.
    if (ok && transcoder && audio_workers_ > 1) {
        pieces = std::make_unique<ParallelAudioEncoder>(transcoder->encoder(), audio_workers_, stop_audio_);
        ok = pieces->start() || fail(pieces->error());
    }
    const AudioTranscoder::FrameSink to_pieces = [&](AVFrame* frame) {
        return pieces->add(frame, sink) || fail(pieces->error());
    };
    while (ok && !stop_audio_) {
        // A read error ends the audio in the same way as the end of the file.
        if (av_read_frame(c.in, packet) < 0)
            break;
        if (packet->stream_index != c.in_stream) {
            av_packet_unref(packet);
            continue;
        }
        if (transcoder) {
            ok = (pieces ? transcoder->decode(packet, to_pieces) : transcoder->transcode(packet, sink))
                 || fail(transcoder->error());
        } else {
            // The song's AAC, copied: its times start at zero, as the video's.
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= in_start;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= in_start;
            pace_audio(double(packet->pts) * av_q2d(in->time_base));
            av_packet_rescale_ts(packet, in->time_base, c.audio_stream->time_base);
            // The input's byte position means nothing in the output.
            packet->pos = -1;
            ok = write_packet(packet, c.audio_stream->index);
        }
        av_packet_unref(packet);
    }
    // Flushing happens only when reading reached the end, not after a stop or a failure. Copied
    // AAC has nothing to flush.
    if (ok && !stop_audio_ && transcoder) {
        if (pieces)
            ok = (transcoder->finish_decoding(to_pieces) || fail(transcoder->error()))
                 && (pieces->finish(sink) || fail(pieces->error()));
        else
            ok = transcoder->finish(sink) || fail(transcoder->error());
    }
    av_packet_free(&packet);
    // The workers' time is added only when the parallel encoding finished without failure.
    audio_seconds_ = thread_cpu_seconds() - start + (pieces && ok ? pieces->worker_seconds() : 0.0);
}

bool Mp4Writer::finish()
{
    Context& c = *c_;
    // A null frame starts libx264's flush, and drain_video(true) then runs until EOF.
    const int flushed = avcodec_send_frame(c.video, nullptr);
    bool ok = (flushed >= 0 || fail(QString("H.264 encoding failed at the end: %1").arg(av_text(flushed))))
              && drain_video(true);
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        // Once the video is done, the rest of the audio is written without pacing. The join makes
        // sure all of it is muxed before the trailer.
        video_done_ = true;
    }
    pace_.notify_all();
    if (audio_thread_.joinable())
        audio_thread_.join();
    // On any error, from either thread, no trailer is written and pb is left for Context's
    // destructor to close.
    if (!error().isEmpty())
        return false;
    const int r = av_write_trailer(c.out);
    if (r < 0)
        ok = fail(QString("cannot finish the video file: %1").arg(av_text(r)));
    // The last buffered bytes are written on close, so its result is checked as well.
    const int closed = avio_closep(&c.out->pb);
    if (closed < 0)
        ok = fail(QString("cannot finish the video file: %1").arg(av_text(closed)));
    return ok && error().isEmpty();
}

void Mp4Writer::abandon()
{
    // stop_audio_ ends the read loop at its next check, and video_done_ releases a pacing wait.
    // After finish() the thread is already joined, so only the flags change.
    stop_audio_ = true;
    {
        std::lock_guard<std::mutex> lock(pace_mutex_);
        video_done_ = true;
    }
    pace_.notify_all();
    if (audio_thread_.joinable())
        audio_thread_.join();
}
