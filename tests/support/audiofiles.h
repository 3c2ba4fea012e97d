#ifndef VELORA_TESTS_AUDIOFILES_H
#define VELORA_TESTS_AUDIOFILES_H

#include <QString>
#include <QStringList>

#include <vector>

// Audio that tests make for themselves: interleaved float samples in -1..1.
namespace testaudio {

// A sine of the given peak amplitude on every channel.
std::vector<float> sine(double frequency, double amplitude, int rate, double seconds, int channels = 1);

// 16-bit PCM or 32-bit float WAV. Returns false when the file cannot be written.
bool write_wav_int16(const QString& path, const std::vector<float>& samples, int rate, int channels);
bool write_wav_float(const QString& path, const std::vector<float>& samples, int rate, int channels);

// Encodes a file with the ffmpeg program; extra arguments go before the output.
bool encode(const QString& source, const QString& target, const QStringList& arguments = {});

}

#endif
