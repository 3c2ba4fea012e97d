#include "render/frameconverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <utility>

#include "render/cputime.h"

FrameConverter::FrameConverter(int width, int height, int threads)
{
    source_ = av_frame_alloc();
    scale_ = sws_alloc_context();
    if (!source_ || !scale_) {
        sws_freeContext(std::exchange(scale_, nullptr));
        return;
    }
    av_opt_set_int(scale_, "srcw", width, 0);
    av_opt_set_int(scale_, "srch", height, 0);
    av_opt_set_int(scale_, "src_format", AV_PIX_FMT_RGB32, 0);
    av_opt_set_int(scale_, "dstw", width, 0);
    av_opt_set_int(scale_, "dsth", height, 0);
    av_opt_set_int(scale_, "dst_format", AV_PIX_FMT_YUV420P, 0);
    // Measured at 1920x1080 on one thread: 5.4 ms a picture with the fast
    // bilinear filter, 6.2 ms with the bilinear one; at equal sizes both
    // only halve the chroma, by averaging neighbours.
    av_opt_set_int(scale_, "sws_flags", SWS_FAST_BILINEAR, 0);
    av_opt_set_int(scale_, "threads", std::max(1, threads), 0);
    if (sws_init_context(scale_, nullptr, nullptr) < 0) {
        sws_freeContext(std::exchange(scale_, nullptr));
        return;
    }
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(scale_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
}

FrameConverter::~FrameConverter()
{
    sws_freeContext(scale_);
    av_frame_free(&source_);
}

Mp4Writer::VideoFrame FrameConverter::convert(const QImage& image)
{
    const double start = thread_cpu_seconds();
    Mp4Writer::VideoFrame picture(av_frame_alloc());
    bool ok = picture != nullptr && scale_ != nullptr;
    if (ok) {
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = image.width();
        picture->height = image.height();
        ok = av_frame_get_buffer(picture.get(), 0) >= 0;
    }
    if (ok) {
        source_->format = AV_PIX_FMT_RGB32;
        source_->width = image.width();
        source_->height = image.height();
        source_->data[0] = const_cast<uint8_t*>(image.constBits());
        source_->linesize[0] = int(image.bytesPerLine());
        // A reference to the image's pixels, freed by no one, so that the
        // conversion takes them as they are instead of copying them first.
        source_->buf[0] = av_buffer_create(source_->data[0], size_t(image.sizeInBytes()), [](void*, uint8_t*) {},
                                           nullptr, AV_BUFFER_FLAG_READONLY);
        ok = source_->buf[0] && sws_scale_frame(scale_, picture.get(), source_) >= 0;
        av_frame_unref(source_);
    }
    seconds_ += thread_cpu_seconds() - start;
    if (!ok)
        return nullptr;
    return picture;
}
