// The render's AAC encoded in pieces on several threads: the joins decode as
// one encoder's output does, the stream is as long as one encoder's, and
// failures and stops end the work.
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

#include "render/aacencoder.h"
#include "render/parallelaudio.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

const int rate = 48000;
const int frame_size = 1024;

// Pieces of 40 frames (0.85 s), so that a few seconds hold several joins;
// the pre- and post-roll are the render's.
ParallelAudioEncoder::Layout short_pieces()
{
    ParallelAudioEncoder::Layout layout = ParallelAudioEncoder::default_layout;
    layout.frames = 40;
    return layout;
}
const long piece_samples = 40L * frame_size;

using Planes = std::vector<std::vector<float>>;

// A sweep and a tone, with clicks (sharp decaying bursts of 3 kHz) right at,
// just before and just after each join, where a wrong window or a lost frame
// shows most. No noise: the encoder codes noise as noise of its own.
Planes test_signal(long samples, int channels)
{
    Planes planes(size_t(channels), std::vector<float>(size_t(samples), 0.0f));
    for (long i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        for (int c = 0; c < channels; ++c)
            planes[size_t(c)][size_t(i)] = float(0.3 * std::sin(2 * M_PI * (100 * t + 400 * t * t) * (1 + 0.1 * c))
                                                 + 0.1 * std::sin(2 * M_PI * 440 * t));
    }
    for (long join = piece_samples; join < samples; join += piece_samples)
        for (long offset : {-700L, -3L, 0L, 5L, 600L})
            for (long i = 0; i < 400 && join + offset + i < samples; ++i)
                for (auto& plane : planes)
                    plane[size_t(join + offset + i)] +=
                        float(0.5 * std::exp(-i / 60.0) * std::sin(2 * M_PI * 3000.0 * i / rate));
    return planes;
}

struct Packet {
    long long pts = 0;
    long long duration = 0;
    QByteArray data;
};

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// The signal in encoder frames, as the transcoder hands them on.
std::vector<Frame> frames_of(const Planes& planes)
{
    std::vector<Frame> frames;
    const long samples = long(planes[0].size());
    for (long start = 0; start < samples; start += frame_size) {
        Frame frame(av_frame_alloc());
        frame->nb_samples = int(std::min<long>(frame_size, samples - start));
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = rate;
        av_channel_layout_default(&frame->ch_layout, int(planes.size()));
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return {};
        for (size_t c = 0; c < planes.size(); ++c)
            std::copy_n(planes[c].begin() + start, frame->nb_samples, reinterpret_cast<float*>(frame->data[c]));
        frame->pts = start;
        frames.push_back(std::move(frame));
    }
    return frames;
}

AacEncoder::Sink keep_in(std::vector<Packet>& packets)
{
    return [&packets](AVPacket* p) {
        packets.push_back({p->pts, p->duration, QByteArray(reinterpret_cast<const char*>(p->data), p->size)});
        return true;
    };
}

std::vector<Packet> encode_whole(const std::vector<Frame>& frames, AacEncoder& encoder)
{
    std::vector<Packet> packets;
    for (const Frame& frame : frames)
        if (!encoder.encode(frame.get(), keep_in(packets)))
            return {};
    encoder.encode(nullptr, keep_in(packets));
    return packets;
}

std::vector<Packet> encode_pieces(const std::vector<Frame>& frames, const AVCodecContext* model, int workers,
                                  QString* error = nullptr)
{
    const std::atomic<bool> never{false};
    ParallelAudioEncoder pieces(model, workers, never, short_pieces());
    std::vector<Packet> packets;
    bool ok = pieces.start();
    for (const Frame& frame : frames)
        ok = ok && pieces.add(frame.get(), keep_in(packets));
    ok = ok && pieces.finish(keep_in(packets));
    if (error)
        *error = pieces.error();
    return ok ? packets : std::vector<Packet>{};
}

// Decoded with FFmpeg's AAC decoder, without the encoder's priming samples.
Planes decode(const std::vector<Packet>& packets, const AVCodecContext* model)
{
    const int channels = model->ch_layout.nb_channels;
    Planes planes;
    planes.resize(size_t(channels));
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    decoder->extradata =
        static_cast<uint8_t*>(av_mallocz(size_t(model->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::copy_n(model->extradata, model->extradata_size, decoder->extradata);
    decoder->extradata_size = model->extradata_size;
    decoder->sample_rate = rate;
    av_channel_layout_default(&decoder->ch_layout, channels);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(decoder, codec, nullptr) >= 0) {
        for (const Packet& p : packets) {
            av_new_packet(packet, int(p.data.size()));
            std::copy(p.data.begin(), p.data.end(), packet->data);
            if (avcodec_send_packet(decoder, packet) < 0)
                break;
            av_packet_unref(packet);
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                for (int c = 0; c < channels; ++c) {
                    const auto* samples = reinterpret_cast<const float*>(frame->extended_data[c]);
                    planes[size_t(c)].insert(planes[size_t(c)].end(), samples, samples + frame->nb_samples);
                }
                av_frame_unref(frame);
            }
        }
    }
    av_packet_unref(packet);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&decoder);
    for (auto& plane : planes)
        plane.erase(plane.begin(), plane.begin() + std::min<long>(model->initial_padding, long(plane.size())));
    return planes;
}

// Signal to noise in dB of `decoded` against `source`, over [from, to).
double snr(const Planes& source, const Planes& decoded, long from, long to)
{
    double signal = 0.0, noise = 0.0;
    for (size_t c = 0; c < source.size(); ++c)
        for (long i = from; i < to; ++i) {
            const double s = source[c][size_t(i)];
            const double e = decoded[c][size_t(i)] - s;
            signal += s * s;
            noise += e * e;
        }
    return 10.0 * std::log10(signal / noise);
}

double worst_error(const Planes& source, const Planes& decoded, long from, long to)
{
    double worst = 0.0;
    for (size_t c = 0; c < source.size(); ++c)
        for (long i = from; i < to; ++i)
            worst = std::max(worst, double(std::fabs(decoded[c][size_t(i)] - source[c][size_t(i)])));
    return worst;
}

}

class TestParallelAudio : public QObject
{
    Q_OBJECT

private slots:
    // Around each join the pieced stream is as close to the source as one
    // encoder's: the windows of the two sides agree and no frame is lost,
    // doubled or shifted.
    void joins_decode_as_one_encoder()
    {
        const long samples = 7 * piece_samples + 333;
        const Planes source = test_signal(samples, 2);
        const std::vector<Frame> frames = frames_of(source);
        AacEncoder whole;
        QVERIFY(whole.open(rate, 2, false));
        const Planes one = decode(encode_whole(frames, whole), whole.context());
        const Planes pieced = decode(encode_pieces(frames, whole.context(), 3), whole.context());
        QVERIFY(long(one[0].size()) >= samples);
        QCOMPARE(pieced[0].size(), one[0].size());

        const double snr_one = snr(source, one, 0, samples);
        const double snr_pieced = snr(source, pieced, 0, samples);
        qInfo("SNR: one encoder %.2f dB, in pieces %.2f dB", snr_one, snr_pieced);
        // Two frames either side: the packets whose transforms reach across.
        // The encoders' rate control differs a little from one encoder's, up
        // to 2.5 times the error at a click; windows that disagree give 4 to
        // 26 times, a lost or doubled frame far more.
        for (long join = piece_samples; join < samples; join += piece_samples) {
            const long from = join - 2 * frame_size, to = std::min(samples, join + 2 * frame_size);
            const double worst_one = worst_error(source, one, from, to);
            const double worst_pieced = worst_error(source, pieced, from, to);
            qInfo("join at %ld: worst error %.4f with one encoder, %.4f in pieces", join, worst_one, worst_pieced);
            QVERIFY2(worst_pieced < 3.0 * worst_one,
                     qPrintable(QString("join at %1: %2 against %3").arg(join).arg(worst_pieced).arg(worst_one)));
        }
        QVERIFY2(snr_pieced > snr_one - 1.0, qPrintable(QString("%1 dB against %2").arg(snr_pieced).arg(snr_one)));
    }

    void as_long_as_one_encoder_data()
    {
        QTest::addColumn<long>("samples");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("workers");
        QTest::newRow("not whole frames") << 5 * piece_samples + 333 << 2 << 3;
        QTest::newRow("whole pieces") << 3 * piece_samples << 2 << 2;
        QTest::newRow("ends in a post-roll") << 2 * piece_samples + 500 << 2 << 4;
        QTest::newRow("ends in a pre-roll") << 2 * piece_samples - 3000 << 2 << 2;
        QTest::newRow("shorter than a piece") << 30000L << 2 << 3;
        QTest::newRow("one sample") << 1L << 2 << 2;
        QTest::newRow("mono") << 3 * piece_samples + 77 << 1 << 3;
    }

    // The same packets' times and lengths as one encoder gives, so the same
    // samples decoded and the same duration in the container.
    void as_long_as_one_encoder()
    {
        QFETCH(long, samples);
        QFETCH(int, channels);
        QFETCH(int, workers);
        const std::vector<Frame> frames = frames_of(test_signal(samples, channels));
        AacEncoder whole;
        QVERIFY(whole.open(rate, channels, false));
        const std::vector<Packet> one = encode_whole(frames, whole);
        QString error;
        const std::vector<Packet> pieced = encode_pieces(frames, whole.context(), workers, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(pieced.size(), one.size());
        for (size_t i = 0; i < one.size(); ++i) {
            QCOMPARE(pieced[i].pts, one[i].pts);
            QCOMPARE(pieced[i].duration, one[i].duration);
        }
        QCOMPARE(decode(pieced, whole.context())[0].size(), decode(one, whole.context())[0].size());
    }

    // An encoder that cannot start fails the encoding with its message.
    void failure_is_reported()
    {
        AVCodecContext* model = avcodec_alloc_context3(nullptr);
        QVERIFY(model);
        model->sample_rate = 12345; // no AAC rate
        model->frame_size = frame_size;
        av_channel_layout_default(&model->ch_layout, 2);
        QString error;
        const std::vector<Packet> packets =
            encode_pieces(frames_of(test_signal(3 * piece_samples, 2)), model, 2, &error);
        avcodec_free_context(&model);
        QVERIFY(packets.empty());
        QVERIFY2(error.contains("cannot start the AAC encoder"), qPrintable(error));
    }

    // A stop ends the pieces in flight: the next wait for one returns false
    // with no error, and the workers are joined.
    void stop_ends_the_work()
    {
        const std::vector<Frame> frames = frames_of(test_signal(8 * piece_samples, 2));
        AacEncoder whole;
        QVERIFY(whole.open(rate, 2, false));
        std::atomic<bool> stop{false};
        ParallelAudioEncoder pieces(whole.context(), 2, stop, short_pieces());
        QVERIFY(pieces.start());
        std::vector<Packet> packets;
        bool ok = true;
        for (const Frame& frame : frames) {
            if (frame->pts == 3 * piece_samples)
                stop = true;
            ok = pieces.add(frame.get(), keep_in(packets));
            if (!ok)
                break;
        }
        QVERIFY(!ok || !pieces.finish(keep_in(packets)));
        QVERIFY(pieces.error().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestParallelAudio)
#include "test_parallel_audio.moc"
