// The render's audio step alone: a song decoded and encoded to AAC 192 kb/s
// by one encoder, and in pieces by 2 to 4 encoders on threads of their own,
// in wall and processor time; the runs take turns, so that a change in the
// machine's load falls on all.
//
// Usage: bench_audio [song] [runs]
// song: default scripts/make_demo.sh's beat (30 s); runs: default 5.
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "render/audiotranscoder.h"
#include "render/cputime.h"
#include "support.h"
#include "render/parallelaudio.h"

namespace {

using bench::fail;
using bench::spread;
using bench::Spread;

// One run's figures. Wall seconds run from just before the transcoder opens to after the last
// flush. Processor seconds cover the process over the same span. packets counts the AAC packets
// the sink received.
struct Timed {
    double wall = 0, cpu = 0;
    long long packets = 0;
};

// Transcodes the song's audio with `workers` encoders (1: the transcoder's
// own, as the render does on one core).
bool transcode(const QString& song, int workers, Timed& t)
{
    AVFormatContext* in = nullptr;
    if (avformat_open_input(&in, song.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    // Closes the input on every return below, the early failures included.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> input(
        in, [](AVFormatContext* c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(in, nullptr) < 0)
        return false;
    const int stream = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return false;
    // The clock starts after the file is opened and probed, so only the transcoder's setup and
    // work are timed.
    const double cpu0 = process_cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    AudioTranscoder transcoder;
    if (!transcoder.open(in->streams[stream], true))
        return false;
    // A cancel flag that stays false: the benchmark never cancels the encoders.
    const std::atomic<bool> never{false};
    ParallelAudioEncoder pieces(transcoder.encoder(), workers, never);
    // With one worker the pieces are built but not started; the transcoder's own encoder does the
    // work.
    if (workers > 1 && !pieces.start())
        return false;
    t.packets = 0;
    // Returns true for each packet and only counts it, so no muxing or writing adds to the
    // timings.
    const AudioTranscoder::Sink count = [&](AVPacket*) {
        ++t.packets;
        return true;
    };
    const AudioTranscoder::FrameSink to_pieces = [&](AVFrame* frame) { return pieces.add(frame, count); };
    AVPacket* packet = av_packet_alloc();
    bool ok = packet != nullptr;
    while (ok && av_read_frame(in, packet) >= 0) {
        if (packet->stream_index == stream)
            ok = workers > 1 ? transcoder.decode(packet, to_pieces) : transcoder.transcode(packet, count);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // Flushes in order: first the decoder's last frames into the pieces, then the pieces'
    // encoders. The && stops at the first failure.
    ok = ok && (workers > 1 ? transcoder.finish_decoding(to_pieces) && pieces.finish(count) : transcoder.finish(count));
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = process_cpu_seconds() - cpu0;
    // A run that produced no packets counts as failed.
    return ok && t.packets > 0;
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    QTemporaryDir dir;
    QString song = arguments.value(0);
    // A runs argument that is not a number (toInt gives 0) or is below 1 still makes one run.
    const int runs = std::max(1, arguments.value(1, "5").toInt());
    if (song.isEmpty()) {
        // Made inside the temporary folder, which is removed when dir goes out of scope.
        song = dir.filePath("demo-beat.mp3");
        const QString script = QString(VELORA_SOURCE_DIR) + "/scripts/make_demo.sh";
        if (QProcess::execute("bash", {script, song}) != 0)
            return fail("cannot make the demo beat (scripts/make_demo.sh)");
    }
    av_log_set_level(AV_LOG_ERROR);
    const int counts[] = {1, 2, 3, 4};
    std::vector<double> wall[4], cpu[4];
    long long packets[4] = {};
    for (int r = 0; r < runs; ++r)
        for (int i = 0; i < 4; ++i) {
            Timed t;
            if (!transcode(song, counts[i], t))
                return fail(
                    qPrintable(QString("the audio of %1 did not transcode with %2 encoders").arg(song).arg(counts[i])));
            wall[i].push_back(t.wall);
            cpu[i].push_back(t.cpu);
            // Only the last round's count is kept; the check below needs every encoder count to
            // match the single encoder's.
            packets[i] = t.packets;
        }
    // Splitting the encoding must not change how many packets come out. A mismatch fails the
    // benchmark instead of printing figures.
    for (int i = 1; i < 4; ++i)
        if (packets[i] != packets[0])
            return fail(qPrintable(
                QString("%1 packets with %2 encoders, %3 with one").arg(packets[i]).arg(counts[i]).arg(packets[0])));
    std::printf("audio of %s to AAC 192 kb/s, %d runs taking turns: median (lowest to highest)\n", qPrintable(song),
                runs);
    for (int i = 0; i < 4; ++i) {
        const Spread w = spread(wall[i]), c = spread(cpu[i]);
        std::vector<double> ratio;
        // Pairs run r of this count with run r of one encoder, taken side by side; e.g. 1.20 s
        // against 2.40 s gives 0.50.
        for (int r = 0; r < runs; ++r)
            ratio.push_back(wall[i][size_t(r)] / wall[0][size_t(r)]);
        const Spread q = spread(ratio);
        // i ? "s" : " " pads the single encoder's line so its columns line up with the plural
        // lines.
        std::printf("  %d encoder%s: wall %.2f s (%.2f to %.2f), %.2f of one encoder's (%.2f to %.2f); processor "
                    "%.2f s (%.2f to %.2f)\n",
                    counts[i], i ? "s" : " ", w.median, w.low, w.high, q.median, q.low, q.high, c.median, c.low,
                    c.high);
    }
    std::fflush(stdout);
    return 0;
}
