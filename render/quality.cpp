#include "render/quality.h"

#include <algorithm>
#include <cmath>

namespace {

// The highest CRF at which every song of bench_render's sweep (the demo
// beat, a generated sweep with noise, real music) kept an SSIM of 0.995
// against a superfast CRF 18 render, at 1920x1080 60 fps and 1280x720 30 fps.
constexpr int normal_crf = 32;
constexpr int low_crf = 36;
// SSIM 0.999 in the same sweep.
constexpr int high_crf = 22;
// The cap at 1920x1080 60 fps: what sites that take uploads recommend.
constexpr double normal_cap_1080p60 = 12e6;

}

QualitySettings quality_settings(Quality quality, QSize size, int fps)
{
    // At a constant quality, x264's rate grows more slowly than the number
    // of pixels a second, and the sites' recommendations with it.
    const double pixel_rate = double(size.width()) * size.height() * fps / (1920.0 * 1080.0 * 60.0);
    const double cap = normal_cap_1080p60 * std::pow(pixel_rate, 0.75);
    QualitySettings s;
    switch (quality) {
    case Quality::low:
        s.crf = low_crf;
        s.max_rate = std::llround(cap / 2);
        break;
    case Quality::normal:
        s.crf = normal_crf;
        s.max_rate = std::llround(cap);
        break;
    case Quality::high:
        s.crf = high_crf;
        s.max_rate = std::llround(cap * 2);
        break;
    }
    s.max_rate = std::max<long long>(s.max_rate, 200000);
    // Two seconds of the cap: room for a kick's burst, short enough that a
    // player streaming the file at the cap never waits long.
    s.buffer = 2 * s.max_rate;
    return s;
}

bool quality_from_name(const QString& name, Quality& quality)
{
    if (name == "low")
        quality = Quality::low;
    else if (name == "normal")
        quality = Quality::normal;
    else if (name == "high")
        quality = Quality::high;
    else
        return false;
    return true;
}
