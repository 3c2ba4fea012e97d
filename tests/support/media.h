#ifndef VELORA_TESTS_MEDIA_H
#define VELORA_TESTS_MEDIA_H

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// What a media file holds, read with FFmpeg from outside the code under test.
namespace testmedia {

struct CloseInput {
    void operator()(AVFormatContext* in) const { avformat_close_input(&in); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;

// The file opened with its streams probed; null when it cannot be opened.
// Paths here are path_to_argument()'s, so that any name can be opened.
Input open_input(const QString& path);

// Decodes the file's best stream of `type`, handing every frame to `take`;
// `codec_name` gets the decoder's name.
void decode_stream(const QString& path, AVMediaType type, const std::function<void(AVFrame*)>& take,
                   QString* codec_name = nullptr);

// Every video frame as an RGB32 image.
std::vector<QImage> decode_video(const QString& path);

// The audio as mono floats at `rate`, as a player gets it (the container's
// edit list drops the encoder's priming samples).
std::vector<float> decode_audio(const QString& path, int rate, QString* codec_name = nullptr);

// The container's duration in seconds; -1 when it cannot be opened.
double container_duration(const QString& path);

// The audio stream's packets, as stored.
std::vector<QByteArray> audio_packets(const QString& path);

// Whether `path` holds a video (with the audio beside it).
bool is_video(const QString& path);

}

#endif
