/*
 * Generates test audio: sine builds interleaved float samples, the two writers pack them as
 * little-endian 16-bit PCM or 32-bit float bytes and pass them to write_wav, which prefixes a
 * 44-byte RIFF header, and encode converts such a WAV through an external ffmpeg process.
 */
#include "support/audiofiles.h"

#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace testaudio {

std::vector<float> sine(double frequency, double amplitude, int rate, double seconds, int channels)
{
    // Frames are truncated: 6.0 s at 44100 Hz gives 264600 frames, or 529200 samples for 2
    // channels.
    const size_t frames = size_t(seconds * rate);
    std::vector<float> out(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2.0 * M_PI * frequency * double(i) / rate));
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = v;
    }
    return out;
}

namespace {

void put16(QByteArray& b, uint16_t v)
{
    // Low byte first, as WAV is little-endian.
    b.append(char(v & 0xff)).append(char(v >> 8));
}
void put32(QByteArray& b, uint32_t v)
{
    put16(b, uint16_t(v & 0xffff));
    put16(b, uint16_t(v >> 16));
}

bool write_wav(const QString& path, const QByteArray& data, int rate, int channels, int bits, int format)
{
    QByteArray b;
    b.append("RIFF");
    // The RIFF size counts what follows this field: the 4-byte WAVE tag, the 24-byte fmt chunk and
    // the 8-byte data chunk header add up to 36.
    put32(b, uint32_t(36 + data.size()));
    b.append("WAVEfmt ");
    put32(b, 16);
    // Format 1 is integer PCM, 3 is IEEE float.
    put16(b, uint16_t(format));
    put16(b, uint16_t(channels));
    put32(b, uint32_t(rate));
    // Byte rate, computed in 64 bits: 44100 Hz, 2 channels and 16 bits give 176400.
    put32(b, uint32_t(int64_t(rate) * channels * bits / 8)); // a claimed rate may be absurd
    put16(b, uint16_t(channels * bits / 8));
    put16(b, uint16_t(bits));
    b.append("data");
    put32(b, uint32_t(data.size()));
    b.append(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

}

bool write_wav_int16(const QString& path, const std::vector<float>& samples, int rate, int channels)
{
    QByteArray data;
    data.reserve(int(samples.size() * 2));
    for (float s : samples) {
        // Clamped before scaling, so 1.5 writes 32767 instead of wrapping round.
        const float c = std::fmax(-1.0f, std::fmin(1.0f, s));
        put16(data, uint16_t(int16_t(std::lrint(c * 32767.0f))));
    }
    return write_wav(path, data, rate, channels, 16, 1);
}

bool write_wav_float(const QString& path, const std::vector<float>& samples, int rate, int channels)
{
    QByteArray data(int(samples.size() * 4), 0);
    std::memcpy(data.data(), samples.data(), samples.size() * 4);
    return write_wav(path, data, rate, channels, 32, 3);
}

bool encode(const QString& source, const QString& target, const QStringList& arguments)
{
    QProcess p;
    // -y overwrites an existing target; the run gets 120 s and must exit normally with code 0.
    p.start("ffmpeg", QStringList{"-y", "-loglevel", "error", "-i", source} + arguments + QStringList{target});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}
