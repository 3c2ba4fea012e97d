#ifndef VELORA_RENDER_FRAMECONVERTER_H
#define VELORA_RENDER_FRAMECONVERTER_H

#include <QImage>

#include "render/mp4writer.h"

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
    // Processor seconds spent in convert() (its own thread only).
    double seconds() const { return seconds_; }

private:
    SwsContext* scale_ = nullptr;
    AVFrame* source_ = nullptr; // borrows each QImage's pixels
    double seconds_ = 0.0;
};

#endif
