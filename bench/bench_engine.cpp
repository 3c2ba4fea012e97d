// Sound engine figures, each against a baseline measured in the same run:
//   spectrum   GetSpectrum(4096, Blackman-Harris) vs a bare 8192-point FFTW r2c
//   decode     a three-minute MP3 through a stream vs `ffmpeg -i f -f null -`
//   callback   audio callback time as a share of the audio it produced
//   alignment  click heard (device clock) vs its spectrum energy peak
// Audio is generated here (ffmpeg's lavfi sources and a WAV writer).
#include "sound/engine.h"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

bool write_wav_float(const std::string& path, const std::vector<float>& samples, int rate, int channels)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const uint32_t bytes = uint32_t(samples.size() * 4);
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 4));
    u16(uint16_t(channels * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::fwrite(samples.data(), 4, samples.size(), f);
    return std::fclose(f) == 0;
}

struct Engine {
    FMOD_SYSTEM* system = nullptr;
    int rate = 0;
    bool ok = false;
    Engine()
    {
        FMOD_System_Create(&system);
        ok = FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr) == FMOD_OK
            && FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr) == FMOD_OK;
    }
    ~Engine() { FMOD_System_Release(system); }
    FMOD_CHANNEL* play(const std::string& path, bool paused = false)
    {
        FMOD_SOUND* sound = nullptr;
        FMOD_CHANNEL* channel = nullptr;
        if (FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound) != FMOD_OK
            || FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sound, paused, &channel) != FMOD_OK)
            return nullptr;
        return channel;
    }
};

bool playing(FMOD_CHANNEL* channel)
{
    FMOD_BOOL p = 0;
    return FMOD_Channel_IsPlaying(channel, &p) == FMOD_OK && p;
}

void spectrum(const std::string& dir)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine;
    const std::string path = dir + "/noise.wav";
    if (!engine.ok || !run("ffmpeg -v error -y -f lavfi -i anoisesrc=d=3:c=pink:r=" + std::to_string(engine.rate)
                           + " -ac 2 -c:a pcm_f32le " + path)) {
        std::printf("spectrum: setup failed\n");
        return;
    }
    FMOD_CHANNEL* channel = engine.play(path);
    sleep_ms(500);
    FMOD_Channel_SetPaused(channel, 1);
    std::vector<float> values(4096);
    FMOD_Channel_GetSpectrum(channel, values.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS); // plans

    float* in = fftwf_alloc_real(8192);
    fftwf_complex* out = fftwf_alloc_complex(4097);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(8192, in, out, FFTW_MEASURE);
    for (int i = 0; i < 8192; ++i)
        in[i] = float(std::sin(i * 0.01));

    const int rounds = 20000;
    double best_engine = 1e9, best_bare = 1e9;
    for (int repeat = 0; repeat < 5; ++repeat) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            fftwf_execute(plan);
        best_bare = std::min(best_bare, seconds_since(t0) / rounds);
        t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            FMOD_Channel_GetSpectrum(channel, values.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
        best_engine = std::min(best_engine, seconds_since(t0) / rounds);
    }
    std::printf("spectrum: GetSpectrum(4096, Blackman-Harris) %.2f us, bare FFTW r2c 8192 %.2f us, ratio %.2f "
                "(target <= 3)\n",
                best_engine * 1e6, best_bare * 1e6, best_engine / best_bare);
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void decode_and_callback(const std::string& dir)
{
    const std::string mp3 = dir + "/three_minutes.mp3";
    if (!run("ffmpeg -v error -y -f lavfi -i anoisesrc=d=180:c=pink:r=48000:a=0.3 -ac 2 -c:a libmp3lame -b:a 192k "
             + mp3)) {
        std::printf("decode: setup failed\n");
        return;
    }
    double best_ffmpeg = 1e9, best_engine = 1e9, best_read = 1e9;
    for (int repeat = 0; repeat < 3; ++repeat) {
        auto t0 = Clock::now();
        run("ffmpeg -v error -nostdin -threads 1 -i " + mp3 + " -f null -");
        best_ffmpeg = std::min(best_ffmpeg, seconds_since(t0));

        {
            // The stream's decoder thread and ring, read as fast as it fills.
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            Engine engine;
            FMOD_SOUND* sound = nullptr;
            std::vector<float> buffer(65536);
            t0 = Clock::now();
            FMOD_System_CreateStream(engine.system, mp3.c_str(), FMOD_SOFTWARE, nullptr, &sound);
            unsigned got = 0;
            while (FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got) == FMOD_OK) {
            }
            best_read = std::min(best_read, seconds_since(t0));
        }

        // SDL's disk driver with no delay takes audio as fast as the engine
        // makes it; the file is discarded. Its thread inherits our timer
        // slack, which would otherwise stretch each zero-length sleep to 50 us
        // and make the harness, not the engine, the limit.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        Engine engine;
        t0 = Clock::now();
        FMOD_CHANNEL* channel = engine.play(mp3);
        while (channel && playing(channel))
            sleep_ms(1);
        best_engine = std::min(best_engine, channel ? seconds_since(t0) : 1e9);
    }
    std::printf("decode: three-minute MP3 through a stream (ReadData) %.3f s, ffmpeg -f null %.3f s, speed %.0f %% "
                "of ffmpeg (target >= 80 %%)\n",
                best_read, best_ffmpeg, 100.0 * best_ffmpeg / best_read);
    std::printf("decode: the same played through SDL's disk driver without delay %.3f s, %.0f %% of ffmpeg "
                "(SDL's device thread included)\n",
                best_engine, 100.0 * best_ffmpeg / best_engine);

    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine;
    FMOD_CHANNEL* channel = engine.play(mp3);
    sleep_ms(4000);
    double busy = 0, produced = 0;
    FMOD_System_GetCallbackLoad(engine.system, &busy, &produced);
    std::printf("callback: %.1f ms mixing for %.2f s of audio, one stream: %.3f %% (target < 2 %%)\n", busy * 1e3,
                produced, 100.0 * busy / produced);
    (void)channel;
}

void alignment(const std::string& dir)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Engine engine;
    if (!engine.ok)
        return;
    const int rate = engine.rate;
    const double every = 0.5;
    const int clicks = 8;
    std::vector<float> samples(size_t((clicks + 1) * every * rate), 0.0f);
    for (int c = 1; c <= clicks; ++c) {
        const size_t at = size_t(c * every * rate);
        for (int i = -24; i < 24; ++i)
            samples[at + size_t(i)] = float(0.8 * std::exp(-double(i * i) / 64.0));
    }
    const std::string path = dir + "/clicks.wav";
    write_wav_float(path, samples, rate, 1);
    FMOD_CHANNEL* channel = engine.play(path);
    std::vector<double> best(size_t(clicks) + 1, -1.0), best_at(size_t(clicks) + 1, 0.0);
    std::vector<float> values(4096);
    auto t0 = Clock::now();
    while (channel && playing(channel) && seconds_since(t0) < 10.0) {
        unsigned frame = 0;
        FMOD_Channel_GetPosition(channel, &frame, FMOD_TIMEUNIT_PCM);
        FMOD_Channel_GetSpectrum(channel, values.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS);
        double energy = 0.0;
        for (float v : values)
            energy += double(v) * v;
        const double t = double(frame) / rate;
        const int c = int(std::lround(t / every));
        if (c >= 1 && c <= clicks && std::fabs(t - c * every) < 0.15 && energy > best[size_t(c)]) {
            best[size_t(c)] = energy;
            best_at[size_t(c)] = t - c * every;
        }
        sleep_ms(1);
    }
    double worst = 0.0, mean = 0.0;
    for (int c = 1; c <= clicks; ++c) {
        worst = std::max(worst, std::fabs(best_at[size_t(c)]));
        mean += best_at[size_t(c)] / clicks;
    }
    std::printf("alignment: spectrum energy peak minus click heard, over %d clicks: mean %+.2f ms, worst %.2f ms "
                "(target within 10 ms)\n",
                clicks, mean * 1e3, worst * 1e3);
}

}

// With an argument, runs only the figures whose name starts with it.
int main(int argc, char** argv)
{
    char pattern[] = "/tmp/bench_engine_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return 1;
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || std::string(name).rfind(only, 0) == 0; };
    if (wanted("spectrum"))
        spectrum(dir);
    if (wanted("alignment"))
        alignment(dir);
    if (wanted("decode") || wanted("callback"))
        decode_and_callback(dir);
    run(std::string("rm -rf ") + dir);
    return 0;
}
