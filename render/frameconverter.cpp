#include "render/frameconverter.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "render/cputime.h"

// Written by hand because no library at hand converts both exactly and fast:
// swscale's exact modes cost as much as its fast bilinear one, which smears
// brightness sideways, and libyuv has no BT.709 matrix for this direction.
// bench_render speed re-measures the conversion's share of a frame.

namespace {

// BT.709, limited range, in 16.16 fixed point: Y = 16 + 219/255 (Kr R + Kg G
// + Kb B); Cb and Cr = 128 + 224/255 of (B - Y') / 1.8556 and (R - Y') / 1.5748.
constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
constexpr int fixed(double c)
{
    return int(c * 65536.0 + (c < 0 ? -0.5 : 0.5));
}
constexpr double luma_scale = 219.0 / 255.0, chroma_scale = 224.0 / 255.0;
constexpr int yr = fixed(kr * luma_scale), yg = fixed(kg * luma_scale), yb = fixed(kb * luma_scale);
constexpr int ur = fixed(-kr / (2 * (1 - kb)) * chroma_scale), ug = fixed(-kg / (2 * (1 - kb)) * chroma_scale),
              ub = fixed(0.5 * chroma_scale);
constexpr int vr = fixed(0.5 * chroma_scale), vg = fixed(-kg / (2 * (1 - kr)) * chroma_scale),
              vb = fixed(-kb / (2 * (1 - kr)) * chroma_scale);

// Rows are padded to what libx264's vector code reads at once.
constexpr int alignment = 64;
int aligned(int n)
{
    return (n + alignment - 1) / alignment * alignment;
}

// The clones are picked by resolvers that the dynamic loader runs before
// ThreadSanitizer's runtime is up, which crash the program under it; that
// build takes the baseline loop alone.
#if defined(__SANITIZE_THREAD__)
#define VELORA_VECTOR_CLONES
#else
#define VELORA_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// Rows kept apart from each other (restrict) and channels unpacked per
// pixel, so that the compiler turns both loops into vector code, which one
// loop over 2x2 blocks defeated; built for AVX2 as well as the baseline,
// picked at load time. bench_render speed re-measures it.
VELORA_VECTOR_CLONES void luma_row(const uint32_t* __restrict in, uint8_t* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const uint32_t p = in[x];
        const int r = int((p >> 16) & 0xff), g = int((p >> 8) & 0xff), b = int(p & 0xff);
        out[x] = uint8_t((yr * r + yg * g + yb * b + (16 << 16) + (1 << 15)) >> 16);
    }
}

VELORA_VECTOR_CLONES void chroma_row(const uint32_t* __restrict top, const uint32_t* __restrict bottom,
                                     uint8_t* __restrict u, uint8_t* __restrict v, int half_width)
{
    for (int x = 0; x < half_width; ++x) {
        const uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        // Sums of four: the mean's conversion, with two more bits.
        const int r = int((a >> 16) & 0xff) + int((b >> 16) & 0xff) + int((c >> 16) & 0xff) + int((d >> 16) & 0xff);
        const int g = int((a >> 8) & 0xff) + int((b >> 8) & 0xff) + int((c >> 8) & 0xff) + int((d >> 8) & 0xff);
        const int bl = int(a & 0xff) + int(b & 0xff) + int(c & 0xff) + int(d & 0xff);
        u[x] = uint8_t((ur * r + ug * g + ub * bl + (128 << 18) + (1 << 17)) >> 18);
        v[x] = uint8_t((vr * r + vg * g + vb * bl + (128 << 18) + (1 << 17)) >> 18);
    }
}

// Rows first..last (even, last exclusive) of `image` into the planes.
void convert_rows(const QImage& image, AVFrame* picture, int first, int last)
{
    const int width = image.width();
    for (int y = first; y < last; y += 2) {
        const auto* top = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        const auto* bottom = reinterpret_cast<const uint32_t*>(image.constScanLine(y + 1));
        uint8_t* luma = picture->data[0] + ptrdiff_t(y) * picture->linesize[0];
        luma_row(top, luma, width);
        luma_row(bottom, luma + picture->linesize[0], width);
        chroma_row(top, bottom, picture->data[1] + ptrdiff_t(y / 2) * picture->linesize[1],
                   picture->data[2] + ptrdiff_t(y / 2) * picture->linesize[2], width / 2);
    }
}
}

FrameConverter::FrameConverter(int width, int height, int threads)
    : width_(width), height_(height), threads_(std::max(1, threads)), luma_stride_(aligned(width)),
      chroma_stride_(aligned(width / 2))
{
    const size_t size = size_t(luma_stride_) * size_t(height) + 2 * size_t(chroma_stride_) * size_t(height / 2);
    // Pictures come back to the pool when the encoder is done with them:
    // no page faults on fresh memory for every frame.
    pool_ = av_buffer_pool_init(size, av_buffer_alloc);
}

FrameConverter::~FrameConverter()
{
    av_buffer_pool_uninit(&pool_);
}

Mp4Writer::VideoFrame FrameConverter::convert(const QImage& image)
{
    const double start = thread_cpu_seconds();
    if (!pool_ || image.size() != QSize(width_, height_) || image.format() != QImage::Format_RGB32)
        return nullptr;
    Mp4Writer::VideoFrame picture(av_frame_alloc());
    if (!picture)
        return nullptr;
    picture->buf[0] = av_buffer_pool_get(pool_);
    if (!picture->buf[0])
        return nullptr;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width_;
    picture->height = height_;
    picture->color_range = AVCOL_RANGE_MPEG;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->data[0] = picture->buf[0]->data;
    picture->data[1] = picture->data[0] + ptrdiff_t(luma_stride_) * height_;
    picture->data[2] = picture->data[1] + ptrdiff_t(chroma_stride_) * (height_ / 2);
    picture->linesize[0] = luma_stride_;
    picture->linesize[1] = picture->linesize[2] = chroma_stride_;

    // Bands of even rows, the last on this thread.
    const int pairs = height_ / 2;
    const int bands = std::min(threads_, std::max(1, pairs / 16));
    std::vector<std::thread> helpers;
    std::vector<double> helper_seconds(size_t(bands), 0.0);
    for (int band = 0; band < bands; ++band) {
        const int first = 2 * (pairs * band / bands), last = 2 * (pairs * (band + 1) / bands);
        if (band + 1 == bands)
            convert_rows(image, picture.get(), first, last);
        else
            helpers.emplace_back([&, band, first, last] {
                const double t0 = thread_cpu_seconds();
                convert_rows(image, picture.get(), first, last);
                helper_seconds[size_t(band)] = thread_cpu_seconds() - t0;
            });
    }
    for (std::thread& t : helpers)
        t.join();
    for (double s : helper_seconds)
        seconds_ += s;
    seconds_ += thread_cpu_seconds() - start;
    return picture;
}
