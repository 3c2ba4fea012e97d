// Capture latency: the delay from a click entering a capture to the spectrum's
// response to it, against the capture buffer's own length (the baseline: no
// capture can deliver a frame sooner than one buffer after it entered).
//
// SDL's disk driver captures from a file of clicks at buffer boundaries. A
// click enters when the buffer holding it starts to fill, one buffer before
// SDL delivers it; delivery shows as the channel's position passing the click.
// From then on the spectrum is polled every 0.2 ms:
//   onset  the first reading with a tenth of the click's peak energy
//   peak   the reading of highest energy (the click in the window's middle)
// for 512 to 4096 values (Velora's frames read 4096: a window of 8192 frames,
// 170.7 ms at 48 kHz). A click peaks once it reaches the window's middle, so
// no capture buffer brings a size's peak below half its window; the window
// already ends at the newest frame captured.
// The disk driver paces its buffers with whole milliseconds of sleep (5 ms
// for 5.33 ms of sound at 256 frames), so the buffer period is also measured
// and the delays given in measured buffers.
#include "sound/engine/engine.h"
#include "support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}

int main()
{
    char pattern[] = "/tmp/bench_capture_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return bench::fail("no temporary directory");
    const std::string input = std::string(dir) + "/clicks.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);

    FMOD_SYSTEM* system = nullptr;
    int rate = 0;
    if (FMOD_System_Create(&system) != FMOD_OK || FMOD_System_Init(system, 4, FMOD_INIT_NORMAL, nullptr) != FMOD_OK
        || FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr) != FMOD_OK)
        return bench::fail("engine did not start on the disk driver");

    // Clicks 24576 frames apart (a multiple of any buffer up to 8192), so each
    // starts a buffer.
    const int clicks = 16;
    const uint64_t every = 24576;
    std::vector<float> samples(size_t((clicks + 1) * every * 2), 0.0f);
    for (int c = 1; c <= clicks; ++c)
        for (int i = 0; i < 16; ++i)
            samples[size_t(c * every + uint64_t(i)) * 2] = samples[size_t(c * every + uint64_t(i)) * 2 + 1] =
                float(0.8 * std::exp(-double((i - 8) * (i - 8)) / 16.0));
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f || std::fwrite(samples.data(), sizeof(float), samples.size(), f) != samples.size())
        return bench::fail("cannot write the click file");
    std::fclose(f);

    FMOD_CHANNEL* channel = nullptr;
    int buffer = 0;
    if (FMOD_System_RecordStart(system, 0, &channel) != FMOD_OK
        || FMOD_System_GetRecordFormat(system, nullptr, nullptr, &buffer) != FMOD_OK || buffer <= 0)
        return bench::fail("capture did not start");
    const double buffer_ms = 1000.0 * buffer / rate;

    constexpr int size_count = 4;
    const int sizes[size_count] = {512, 1024, 2048, 4096};
    std::vector<float> values(4096);
    // Per click: delivery time, and per size the energy readings after it.
    std::vector<double> delivered(size_t(clicks) + 1, -1.0);
    std::vector<std::vector<std::pair<double, double>>> readings[size_count];
    for (auto& r : readings)
        r.resize(size_t(clicks) + 1);
    const auto t0 = Clock::now();
    int current = 0;
    while (seconds_since(t0) < 20.0) {
        unsigned frame = 0;
        if (FMOD_Channel_GetPosition(channel, &frame, FMOD_TIMEUNIT_PCM) != FMOD_OK)
            return bench::fail("position call failed");
        const double now = seconds_since(t0);
        while (current < clicks && frame > (uint64_t(current) + 1) * every) {
            ++current;
            delivered[size_t(current)] = now;
        }
        if (current >= 1 && now - delivered[size_t(current)] < 0.3) {
            for (int s = 0; s < size_count; ++s) {
                FMOD_Channel_GetSpectrum(channel, values.data(), sizes[s], 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
                double energy = 0.0;
                for (int k = 0; k < sizes[s]; ++k)
                    energy += double(values[size_t(k)]) * values[size_t(k)];
                readings[s][size_t(current)].emplace_back(now - delivered[size_t(current)], energy);
            }
        }
        if (current == clicks && now - delivered[size_t(clicks)] > 0.3)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    FMOD_System_Release(system);
    std::system((std::string("rm -rf ") + dir).c_str());
    if (current < clicks)
        return bench::fail("the capture did not deliver every click in 20 s");

    // Clicks are `every` frames apart: the delivery times give the pace.
    const double period_ms = 1000.0 * (delivered[size_t(clicks)] - delivered[1]) / (clicks - 1) * buffer / every;
    std::printf("capture: buffer %d frames = %.2f ms at %d Hz, delivered every %.2f ms; click entering to "
                "spectrum, over %d clicks (median, min..max; half the window in brackets):\n",
                buffer, buffer_ms, rate, period_ms, clicks);
    bool within = true;
    for (int s = 0; s < size_count; ++s) {
        std::vector<double> onset, peak;
        for (int c = 1; c <= clicks; ++c) {
            const auto& r = readings[s][size_t(c)];
            if (r.empty())
                return bench::fail("no spectrum readings after a click");
            const auto best =
                std::max_element(r.begin(), r.end(), [](auto& a, auto& b) { return a.second < b.second; });
            const auto first =
                std::find_if(r.begin(), r.end(), [&](auto& x) { return x.second >= 0.1 * best->second; });
            onset.push_back(first->first * 1000.0 + period_ms);
            peak.push_back(best->first * 1000.0 + period_ms);
        }
        const bench::Spread o = bench::spread(onset), p = bench::spread(peak);
        std::printf("  %4d values [%5.1f ms]: onset %.1f ms (%.1f..%.1f) = %.1f buffers; peak %.1f ms (%.1f..%.1f) = "
                    "%.1f buffers\n",
                    sizes[s], 1000.0 * sizes[s] / rate, o.median, o.low, o.high, o.median / period_ms, p.median, p.low,
                    p.high, p.median / period_ms);
        if (sizes[s] == 512)
            within = p.high <= 50.0;
    }
    // What the capture adds must stay within 50 ms: the 512-value peak is the
    // buffers plus 5 ms of window. A larger window peaks half of itself after
    // the click whatever the buffers (85 ms at 4096 values), so it is
    // reported, not bound.
    if (!within)
        return bench::fail("a click took more than 50 ms to peak in the 512-value spectrum");
    return 0;
}
