#ifndef VELORA_RENDER_FRAMECONVERTER_H
#define VELORA_RENDER_FRAMECONVERTER_H

#include <QImage>

#include "render/mp4writer.h"

struct AVBufferPool;

// Converts pictures (QImage::Format_RGB32) for the encoder: YUV 4:2:0 in
// the BT.709 matrix, limited range, as the stream is tagged. Each luma value
// is the exact conversion of its pixel, rounded; each chroma value that of
// the mean of its 2x2 pixels.
//
// One thread at a time: a converter per drawing thread, so that the
// conversion runs beside the drawing of the picture. The pictures it returns
// may be freed on any thread.
class FrameConverter
{
public:
    // `threads`: how many threads the conversion of one picture uses.
    FrameConverter(int width, int height, int threads);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // False when the conversion could not be set up.
    bool ok() const { return pool_ != nullptr; }
    // Null when out of memory; `image` must have the converter's size.
    Mp4Writer::VideoFrame convert(const QImage& image);
    // Processor seconds spent in convert(), on the calling thread (and the
    // helper threads of a picture).
    double seconds() const { return seconds_; }

private:
    int width_;
    int height_;
    int threads_;
    int luma_stride_;
    int chroma_stride_;
    AVBufferPool* pool_ = nullptr;
    double seconds_ = 0.0;
};

#endif
