// Sound engine figures, each against a baseline measured in the same run:
//   spectrum   GetSpectrum(4096, Blackman-Harris) vs a bare 8192-point FFTW r2c
//   decode     a three-minute MP3 through a stream vs `ffmpeg -i f -f null -`
//   callback   audio callback time as a share of the audio it produced
//   alignment  click heard (device clock) vs its spectrum energy peak
// Audio is generated here (ffmpeg's lavfi sources and a WAV writer). Each
// figure is the median of repeated runs with their range. The targets, and
// why:
//   spectrum   <= 3x the bare FFT: the window, the copy out of the ring and
//              the scaling around the transform are cheap next to it; the GUI
//              thread pays this every frame, 20 ms apart in velora20
//   decode     >= 80 % of ffmpeg's speed: our reading, resampling and ring add
//              little to FFmpeg's own decoding; --render reads whole songs
//              through a stream, and a slow decoder starves the device
//   callback   < 2 % of the audio's duration: it runs on SDL's device thread
//              against a buffer's deadline, and 32 channels must still fit
//   alignment  within 10 ms: a ring must swell when its kick is heard; 10 ms
//              is a third of a 30 ms frame and below the lag people notice
// A step that fails prints "FAILED: ..." and exits non-zero instead of a figure.
#include "sound/engine/engine.h"
#include "support.h"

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

// The run's folder for generated audio; removed on every way out.
std::string work_dir;

void remove_work_dir()
{
    if (!work_dir.empty())
        std::system(("rm -rf " + work_dir).c_str());
}

// A step that failed gives no figure: the run stops here, non-zero.
[[noreturn]] void fail(const std::string& what)
{
    const int code = bench::fail(what);
    remove_work_dir();
    std::exit(code);
}

using bench::show;
using bench::spread;

void check(FMOD_RESULT result, const std::string& step)
{
    if (result != FMOD_OK)
        fail(step + ": " + FMOD_ErrorString(result));
}

void require(bool ok, const std::string& step)
{
    if (!ok)
        fail(step);
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        fail("command failed: " + command);
}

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

// One engine on the named SDL driver; SDL's dummy and disk drivers allow one
// open device per process, so engines never overlap.
struct Engine {
    FMOD_SYSTEM* system = nullptr;
    int rate = 0;
    explicit Engine(const char* driver)
    {
        setenv("SDL_AUDIODRIVER", driver, 1);
        check(FMOD_System_Create(&system), "System_Create");
        check(FMOD_System_Init(system, 32, FMOD_INIT_NORMAL, nullptr), std::string("System_Init on ") + driver);
        check(FMOD_System_GetOutputFormat(system, &rate, nullptr, nullptr), "System_GetOutputFormat");
    }
    ~Engine() { check(FMOD_System_Release(system), "System_Release"); }
    FMOD_SOUND* open(const std::string& path)
    {
        FMOD_SOUND* sound = nullptr;
        check(FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound),
              "System_CreateStream " + path);
        return sound;
    }
    FMOD_CHANNEL* play(const std::string& path)
    {
        FMOD_CHANNEL* channel = nullptr;
        check(FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, open(path), 0, &channel), "System_PlaySound " + path);
        return channel;
    }
};

bool playing(FMOD_CHANNEL* channel)
{
    FMOD_BOOL p = 0;
    check(FMOD_Channel_IsPlaying(channel, &p), "Channel_IsPlaying");
    return p;
}

unsigned position(FMOD_CHANNEL* channel)
{
    unsigned frame = 0;
    check(FMOD_Channel_GetPosition(channel, &frame, FMOD_TIMEUNIT_PCM), "Channel_GetPosition");
    return frame;
}

void get_spectrum(FMOD_CHANNEL* channel, std::vector<float>& values)
{
    check(FMOD_Channel_GetSpectrum(channel, values.data(), int(values.size()), 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS),
          "Channel_GetSpectrum");
}

void spectrum()
{
    Engine engine("dummy");
    const std::string path = work_dir + "/noise.wav";
    run("ffmpeg -v error -y -f lavfi -i anoisesrc=d=3:c=pink:r=" + std::to_string(engine.rate)
        + " -ac 2 -c:a pcm_f32le " + path);
    FMOD_CHANNEL* channel = engine.play(path);
    sleep_ms(500);
    require(playing(channel), "spectrum: the noise is not playing");
    check(FMOD_Channel_SetPaused(channel, 1), "Channel_SetPaused");
    std::vector<float> values(4096);
    get_spectrum(channel, values); // plans

    float* in = fftwf_alloc_real(8192);
    fftwf_complex* out = fftwf_alloc_complex(4097);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(8192, in, out, FFTW_MEASURE);
    require(in && out && plan, "spectrum: FFTW plan");
    for (int i = 0; i < 8192; ++i)
        in[i] = float(std::sin(i * 0.01));

    // Paired runs: each ratio compares two timings taken side by side.
    const int rounds = 10000;
    std::vector<double> engine_us, bare_us, ratios;
    for (int repeat = 0; repeat < 9; ++repeat) {
        auto t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            fftwf_execute(plan);
        const double bare = seconds_since(t0) / rounds;
        t0 = Clock::now();
        for (int i = 0; i < rounds; ++i)
            get_spectrum(channel, values);
        const double ours = seconds_since(t0) / rounds;
        engine_us.push_back(ours * 1e6);
        bare_us.push_back(bare * 1e6);
        ratios.push_back(ours / bare);
    }
    std::printf("spectrum: GetSpectrum(4096, Blackman-Harris) %s, bare FFTW r2c 8192 %s\n",
                show(spread(engine_us), 1, "%.2f", " us").c_str(), show(spread(bare_us), 1, "%.2f", " us").c_str());
    std::printf("spectrum: ratio %s; target <= 3 (paid every frame on the GUI thread)\n",
                show(spread(ratios), 1, "%.2f", "").c_str());
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void decode_and_callback()
{
    const double song_seconds = 180;
    const std::string mp3 = work_dir + "/three_minutes.mp3";
    run("ffmpeg -v error -y -f lavfi -i anoisesrc=d=180:c=pink:r=48000:a=0.3 -ac 2 -c:a libmp3lame -b:a 192k " + mp3);
    std::vector<double> ffmpeg_s, read_s, played_s, read_speed, played_speed;
    for (int repeat = 0; repeat < 5; ++repeat) {
        auto t0 = Clock::now();
        run("ffmpeg -v error -nostdin -threads 1 -i " + mp3 + " -f null -");
        const double ffmpeg = seconds_since(t0);

        double read = 0;
        {
            // The stream's decoder thread and ring, read as fast as it fills.
            Engine engine("dummy");
            std::vector<float> buffer(65536);
            t0 = Clock::now();
            FMOD_SOUND* sound = engine.open(mp3);
            unsigned got = 0;
            double samples = 0;
            FMOD_RESULT result;
            while ((result = FMOD_Sound_ReadData(sound, buffer.data(), unsigned(buffer.size() * 4), &got)) == FMOD_OK)
                samples += got / 4;
            read = seconds_since(t0);
            if (result != FMOD_ERR_FILE_EOF)
                check(result, "Sound_ReadData");
            // A stream that stops early would look fast.
            require(samples / 2 / engine.rate > song_seconds - 1,
                    "decode: ReadData gave " + std::to_string(samples / 2 / engine.rate) + " s of a three-minute song");
            check(FMOD_Sound_Release(sound), "Sound_Release");
        }

        // SDL's disk driver with no delay takes audio as fast as the engine
        // makes it; the file is discarded. Its thread inherits our timer
        // slack, which would otherwise stretch each zero-length sleep to 50 us
        // and make the harness, not the engine, the limit.
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        Engine engine("disk");
        t0 = Clock::now();
        FMOD_CHANNEL* channel = engine.play(mp3);
        unsigned last = 0;
        while (playing(channel)) {
            last = position(channel);
            require(seconds_since(t0) < 4 * song_seconds, "decode: the song did not end through the disk driver");
            sleep_ms(1);
        }
        const double played = seconds_since(t0);
        require(double(last) / engine.rate > song_seconds - 5,
                "decode: the disk driver played only " + std::to_string(double(last) / engine.rate) + " s");

        ffmpeg_s.push_back(ffmpeg);
        read_s.push_back(read);
        played_s.push_back(played);
        read_speed.push_back(ffmpeg / read);
        played_speed.push_back(ffmpeg / played);
    }
    std::printf("decode: three-minute MP3 through a stream (ReadData) %s, ffmpeg -f null %s\n",
                show(spread(read_s), 1, "%.3f", " s").c_str(), show(spread(ffmpeg_s), 1, "%.3f", " s").c_str());
    std::printf("decode: speed %s of ffmpeg's; target >= 80 %% (little added to FFmpeg's decoding)\n",
                show(spread(read_speed), 100, "%.0f", " %").c_str());
    std::printf("decode: the same played through SDL's disk driver without delay %s, %s of ffmpeg's speed "
                "(SDL's device thread included; no target)\n",
                show(spread(played_s), 1, "%.3f", " s").c_str(), show(spread(played_speed), 100, "%.0f", " %").c_str());

    // The callback's share per second of real-time playing.
    Engine engine("dummy");
    FMOD_CHANNEL* channel = engine.play(mp3);
    sleep_ms(500);
    double busy = 0, produced = 0;
    check(FMOD_System_GetCallbackLoad(engine.system, &busy, &produced), "System_GetCallbackLoad");
    std::vector<double> shares;
    for (int second = 0; second < 5; ++second) {
        sleep_ms(1000);
        double busy_now = 0, produced_now = 0;
        check(FMOD_System_GetCallbackLoad(engine.system, &busy_now, &produced_now), "System_GetCallbackLoad");
        require(produced_now - produced > 0.5,
                "callback: the device made " + std::to_string(produced_now - produced) + " s of audio in a second");
        shares.push_back((busy_now - busy) / (produced_now - produced));
        busy = busy_now;
        produced = produced_now;
    }
    require(playing(channel), "callback: the song stopped");
    std::printf("callback: mixing one stream takes %s of the audio's duration; target < 2 %% (a buffer's deadline, 32 "
                "channels)\n",
                show(spread(shares), 100, "%.3f", " %", "seconds").c_str());
}

void alignment()
{
    Engine engine("dummy");
    const int rate = engine.rate;
    const double every = 0.5;
    const int clicks = 8;
    std::vector<float> samples(size_t((clicks + 1) * every * rate), 0.0f);
    for (int c = 1; c <= clicks; ++c) {
        const size_t at = size_t(c * every * rate);
        for (int i = -24; i < 24; ++i)
            samples[at + size_t(i)] = float(0.8 * std::exp(-double(i * i) / 64.0));
    }
    const std::string path = work_dir + "/clicks.wav";
    require(write_wav_float(path, samples, rate, 1), "alignment: writing " + path);
    FMOD_CHANNEL* channel = engine.play(path);
    std::vector<double> best(size_t(clicks) + 1, -1.0), best_at(size_t(clicks) + 1, 0.0);
    std::vector<float> values(4096);
    auto t0 = Clock::now();
    while (playing(channel)) {
        require(seconds_since(t0) < 10.0, "alignment: the clicks did not end");
        const unsigned frame = position(channel);
        get_spectrum(channel, values);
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
    std::vector<double> offsets;
    double worst = 0.0;
    for (int c = 1; c <= clicks; ++c) {
        require(best[size_t(c)] > 0.0, "alignment: click " + std::to_string(c) + " never showed in the spectrum");
        offsets.push_back(best_at[size_t(c)]);
        worst = std::max(worst, std::fabs(best_at[size_t(c)]));
    }
    std::printf("alignment: spectrum energy peak minus click heard %s, worst %.2f ms; target within 10 ms "
                "(a ring swells when its kick is heard)\n",
                show(spread(offsets), 1e3, "%+.2f", " ms", "clicks").c_str(), worst * 1e3);
}

}

// With an argument, runs only the figures whose name starts with it.
int main(int argc, char** argv)
{
    char pattern[] = "/tmp/bench_engine_XXXXXX";
    require(mkdtemp(pattern) != nullptr, "making a temporary folder");
    work_dir = pattern;
    const std::string only = argc > 1 ? argv[1] : "";
    auto wanted = [&](const char* name) { return only.empty() || std::string(name).rfind(only, 0) == 0; };
    require(wanted("spectrum") || wanted("alignment") || wanted("decode") || wanted("callback"),
            "no figure is called " + only + "*: spectrum, alignment, decode, callback");
    if (wanted("spectrum"))
        spectrum();
    if (wanted("alignment"))
        alignment();
    if (wanted("decode") || wanted("callback"))
        decode_and_callback();
    remove_work_dir();
    return 0;
}
