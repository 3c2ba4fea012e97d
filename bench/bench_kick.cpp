// Kick by onset on real recordings: recorded kick drums placed at known times
// over guitar stems with no drums (bench/kick_data.sh installs and converts
// them), in rock patterns of 120 to 160 bpm with eighths and doubled
// sixteenths. Each mix is scored on the swells that start within 35 ms of a
// kick (precision, recall and F), beside kick by level and `aubioonset` on
// the same file, at the mix's own level, 10 and 20 dB quieter, and with the
// kicks 10 dB under the music. The sectoid songs tuned the detector; the
// muldjord songs test it, and the targets hold on them: F >= 0.9 with
// precision >= 0.95 at each level, F >= 0.75 with the kicks under the music.
//
// Usage: bench_kick [DIR]   (default /tmp/velora-kick-data)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "sound/engine/engine.h"
#include "visual/look.h"
#include "visual/motion.h"

namespace {

constexpr int rate = 48000; // the engine's offline rate, and the data's
constexpr int fps = 60;
constexpr double start_s = 30.0; // into the stem, where the guitar plays
constexpr double seconds = 30.0;
constexpr double caught_ms = 35.0;
// The level test's defaults: the kick bin and its threshold.
constexpr int kick_bin = 17;
constexpr double kick_treshold = 0.06;

int failed(const std::string& what)
{
    std::printf("FAILED: %s\n", what.c_str());
    return 1;
}

bool read_raw(const std::string& path, std::vector<float>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long bytes = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    out.resize(size_t(std::max(0L, bytes)) / sizeof(float));
    const bool ok = std::fread(out.data(), sizeof(float), out.size(), f) == out.size();
    std::fclose(f);
    return ok && !out.empty();
}

bool write_wav(const std::string& path, const std::vector<float>& samples)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t data = uint32_t(samples.size() * 4);
    const auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(rate);
    u32(rate * 4);
    u16(4);
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(data);
    const bool ok = std::fwrite(samples.data(), 4, samples.size(), f) == samples.size();
    return std::fclose(f) == 0 && ok;
}

double rms(const float* v, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += double(v[i]) * v[i];
    return n ? std::sqrt(sum / double(n)) : 0.0;
}

// The reference kick track of a full mix, made from its backing stem (drums,
// bass and rhythm guitar, without the lead guitar), with a finer time than
// any frame: in 2 ms hops, the rise in dB of the energy under 120 Hz (a
// fourth-order low-pass) over the next 10 ms against the 30 ms before. A
// kick is a peak of that rise (the largest within 40 ms) of at least
// reference_rise_db, and loud: within reference_loud_db of the loudest low
// energy in the 2 s around it. The thresholds were set on the tuning mixes,
// where the kicks are known; the table prints how well the reference finds
// them on every mix.
constexpr double reference_rise_db = 9.0;
constexpr double reference_loud_db = 15.0;

struct Biquad {
    double b0, b1, b2, a1, a2, z1 = 0.0, z2 = 0.0;
    double run(double x)
    {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// Robert Bristow-Johnson's low-pass.
Biquad low_pass(double hz, double q)
{
    const double w = 2.0 * M_PI * hz / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
    const double a0 = 1.0 + alpha;
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

// The energy of each 2 ms hop of `filters` run over the samples in turn.
std::vector<double> hop_energy(const std::vector<float>& samples, std::vector<Biquad> filters, int hop)
{
    std::vector<double> out(samples.size() / size_t(hop), 0.0);
    for (size_t i = 0; i < out.size() * size_t(hop); ++i) {
        double v = samples[i];
        for (Biquad& f : filters)
            v = f.run(v);
        out[i / size_t(hop)] += v * v;
    }
    return out;
}

// dB of the mean energy of hops [from, to), clamped to the hops there are.
double span_db(const std::vector<double>& energy, long from, long to)
{
    from = std::max(0L, from);
    to = std::min(long(energy.size()), to);
    double sum = 0.0;
    for (long i = from; i < to; ++i)
        sum += energy[size_t(i)];
    return 10.0 * std::log10(sum / double(std::max(1L, to - from)) + 1e-20);
}

std::vector<double> reference_kicks(const std::vector<float>& backing)
{
    const int hop = rate / 500;
    const std::vector<double> low = hop_energy(backing, {low_pass(120.0, 0.5412), low_pass(120.0, 1.3066)}, hop);
    const long n = long(low.size());
    std::vector<double> low_rise(static_cast<size_t>(n)), level(low_rise);
    for (long i = 0; i < n; ++i) {
        level[size_t(i)] = span_db(low, i, i + 5);
        low_rise[size_t(i)] = level[size_t(i)] - span_db(low, i - 15, i);
    }
    std::vector<double> kicks;
    for (long i = 15; i + 5 < n; ++i) {
        if (low_rise[size_t(i)] < reference_rise_db)
            continue;
        // The first of equal peaks.
        bool peak = true;
        double loudest = -1e300;
        for (long j = std::max(0L, i - 20); j < std::min(n, i + 21); ++j)
            peak = peak
                   && (j < i ? low_rise[size_t(j)] < low_rise[size_t(i)] : low_rise[size_t(j)] <= low_rise[size_t(i)]);
        for (long j = std::max(0L, i - 500); j < std::min(n, i + 500); ++j)
            loudest = std::max(loudest, level[size_t(j)]);
        if (peak && level[size_t(i)] >= loudest - reference_loud_db)
            kicks.push_back(double(i * hop) / rate);
    }
    return kicks;
}

// Kick times of a rock pattern: four bars in sixteenths (1 and 3; the "and"
// of 3; a doubled sixteenth; the "and" of 1), a few ms off the grid.
std::vector<double> pattern(double bpm, double length)
{
    static const std::vector<int> bars[] = {{0, 8, 10}, {0, 2, 8}, {0, 8, 9}, {0, 6, 8, 14}};
    const double sixteenth = 60.0 / bpm / 4.0;
    std::vector<double> times;
    uint32_t noise = 7u;
    for (int bar = 0;; ++bar) {
        for (int step : bars[bar % 4]) {
            noise = noise * 1664525u + 1013904223u;
            const double jitter = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.008;
            const double t = 0.5 + (bar * 16 + step) * sixteenth + jitter;
            if (t > length - 0.5)
                return times;
            times.push_back(t);
        }
    }
}

// The `seconds` of a recording from start_s, silence past its end.
std::vector<float> excerpt(const std::vector<float>& recording)
{
    const size_t first = size_t(start_s * rate);
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    for (size_t i = 0; i < out.size() && first + i < recording.size(); ++i)
        out[i] = recording[first + i];
    return out;
}

struct Mix {
    std::string name;
    std::vector<float> samples;
    std::vector<double> kicks;
};

// The music's 30 s with the kicks over it, each kick's first 100 ms at
// kick_db to the music's level, the whole at gain_db.
Mix make_mix(const std::string& name, const std::vector<float>& music, const std::vector<std::vector<float>>& kits,
             double bpm, int first_kit, double kick_db, double gain_db)
{
    Mix mix{name, excerpt(music), pattern(bpm, seconds)};
    const size_t n = mix.samples.size();
    const double music_level = rms(mix.samples.data(), n);
    for (size_t k = 0; k < mix.kicks.size(); ++k) {
        const std::vector<float>& kick = kits[(size_t(first_kit) + k) % kits.size()];
        const double gain = music_level * std::pow(10.0, kick_db / 20.0)
                            / std::max(1e-9, rms(kick.data(), std::min(kick.size(), size_t(rate / 10))));
        const size_t at = size_t(std::lround(mix.kicks[k] * rate));
        for (size_t i = 0; i < kick.size() && at + i < n; ++i)
            mix.samples[at + i] += float(gain * kick[i]);
    }
    const float g = float(std::pow(10.0, gain_db / 20.0));
    for (float& v : mix.samples)
        v *= g;
    return mix;
}

// The spectra of each frame, as the render takes them: 4096 values then the
// onsets' 1024.
bool read_spectra(const std::string& path, std::vector<std::vector<float>>& frames)
{
    FMOD_SYSTEM* system = nullptr;
    FMOD_SOUND* sound = nullptr;
    int output_rate = 0;
    if (FMOD_System_Create(&system) != FMOD_OK)
        return false;
    bool ok = FMOD_System_Init(system, 1, FMOD_INIT_NO_OUTPUT, nullptr) == FMOD_OK
              && FMOD_System_GetOutputFormat(system, &output_rate, nullptr, nullptr) == FMOD_OK && output_rate == rate
              && FMOD_System_CreateStream(system, path.c_str(), FMOD_SOFTWARE, nullptr, &sound) == FMOD_OK;
    for (int k = 0; ok && k < int(seconds * fps); ++k) {
        std::vector<float> values(4096 + KickOnset::onset_values);
        const auto position = unsigned(std::llround(double(k) * rate / fps));
        ok = FMOD_Sound_GetSpectrumAt(sound, position, values.data(), 4096, 0, FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
                 == FMOD_OK
             && FMOD_Sound_GetSpectrumAt(sound, position, values.data() + 4096, KickOnset::onset_values, 0,
                                         FMOD_DSP_FFT_WINDOW_BLACKMANHARRIS)
                    == FMOD_OK;
        frames.push_back(std::move(values));
    }
    FMOD_System_Release(system);
    return ok;
}

// Seconds where a swell starts: by onset, where the kick's value rises (a new
// kick, even during the last one's swell); by level, where the kick begins.
std::vector<double> swells(const std::vector<std::vector<float>>& frames, bool onset)
{
    LookOptions look;
    look.kick = onset ? 1 : 0;
    PictureMotion motion;
    motion.sample_rate = rate;
    std::vector<double> starts;
    double before = 0.0;
    bool was = false;
    for (size_t k = 0; k < frames.size(); ++k) {
        std::copy(frames[k].begin() + 4096, frames[k].end(), motion.onset_spectrum.begin());
        motion.step(look, frames[k].data(), 4096, kick_bin, kick_treshold, double(k) * 1000.0 / fps);
        const double value = motion.kick() ? motion.kick_value() : 0.0;
        if (onset ? value > before : motion.kick() && !was)
            starts.push_back(double(k) / fps);
        before = value;
        was = motion.kick();
    }
    return starts;
}

std::vector<double> aubio_onsets(const std::string& path)
{
    std::vector<double> out;
    const std::string command = "aubioonset -i '" + path + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    double t = 0.0;
    while (std::fscanf(p, "%lf", &t) == 1)
        out.push_back(t);
    pclose(p);
    return out;
}

struct Score {
    int hits = 0, found = 0, kicks = 0;
    void add(const Score& o)
    {
        hits += o.hits;
        found += o.found;
        kicks += o.kicks;
    }
    double precision() const { return found ? double(hits) / found : 1.0; }
    double recall() const { return kicks ? double(hits) / kicks : 1.0; }
    double f() const { return precision() + recall() > 0 ? 2 * precision() * recall() / (precision() + recall()) : 0; }
};

// Each kick matched to at most one swell within caught_ms, in time order.
Score score(const std::vector<double>& starts, const std::vector<double>& kicks)
{
    Score s;
    s.found = int(starts.size());
    s.kicks = int(kicks.size());
    std::vector<bool> used(starts.size(), false);
    for (double kick : kicks) {
        for (size_t i = 0; i < starts.size(); ++i) {
            if (!used[i] && std::fabs(starts[i] - kick) * 1000.0 <= caught_ms) {
                used[i] = true;
                ++s.hits;
                break;
            }
        }
    }
    return s;
}

struct Scores {
    Score onset, level, aubio;
    void add(const Scores& o)
    {
        onset.add(o.onset);
        level.add(o.level);
        aubio.add(o.aubio);
    }
};

// Kick by onset, kick by level and `aubioonset` on the samples against the
// kicks; false if they cannot be written or read back.
bool score_all(const std::string& path, const std::vector<float>& samples, const std::vector<double>& kicks,
               bool have_aubio, Scores& s)
{
    std::vector<std::vector<float>> frames;
    if (!write_wav(path, samples) || !read_spectra(path, frames))
        return false;
    s.onset = score(swells(frames, true), kicks);
    s.level = score(swells(frames, false), kicks);
    s.aubio = have_aubio ? score(aubio_onsets(path), kicks) : Score();
    return true;
}

struct Condition {
    const char* name;
    double kick_db, gain_db;
    double min_f, min_precision;
};

}

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp/velora-kick-data";
    std::vector<std::vector<float>> kits;
    for (int i = 0;; ++i) {
        std::vector<float> kick;
        if (!read_raw(dir + "/kicks/" + std::to_string(i) + ".raw", kick))
            break;
        kits.push_back(std::move(kick));
    }
    if (kits.empty())
        return failed("no kicks in " + dir + "/kicks: run bench/kick_data.sh");
    const bool have_aubio = std::system("command -v aubioonset >/dev/null") == 0;

    const Condition conditions[] = {{"mix", 0.0, 0.0, 0.9, 0.95},
                                    {"mix -10 dB", 0.0, -10.0, 0.9, 0.95},
                                    {"mix -20 dB", 0.0, -20.0, 0.9, 0.95},
                                    {"kicks 10 dB under", -10.0, 0.0, 0.75, 0.0}};
    int failures = 0;
    const std::string path = dir + "/mix.wav";
    std::printf("Kicks within %.0f ms, %d fps, %.0f s of each stem from %.0f s; onset: precision recall F;"
                " level, aubioonset and the reference kick track: F\n",
                caught_ms, fps, seconds, start_s);
    std::printf("%-6s %-18s %-8s %6s %6s %6s %8s %8s %8s\n", "set", "condition", "track", "P", "R", "F", "level F",
                "aubio F", "ref F");
    for (const char* set : {"tune", "test"}) {
        for (const Condition& c : conditions) {
            Scores all;
            Score reference_all;
            for (int t = 0;; ++t) {
                std::vector<float> music;
                const std::string track = std::string(set) + "-" + std::to_string(t);
                if (!read_raw(dir + "/music/" + track + ".raw", music))
                    break;
                const double bpm = 120.0 + 20.0 * (t % 3);
                const Mix mix = make_mix(track, music, kits, bpm, t, c.kick_db, c.gain_db);
                Scores s;
                if (!score_all(path, mix.samples, mix.kicks, have_aubio, s))
                    return failed("cannot mix or read " + track);
                const Score reference = score(reference_kicks(mix.samples), mix.kicks);
                all.add(s);
                reference_all.add(reference);
                std::printf("%-6s %-18s %-8s %6.2f %6.2f %6.2f %8.2f %8.2f %8.2f\n", set, c.name, track.c_str(),
                            s.onset.precision(), s.onset.recall(), s.onset.f(), s.level.f(),
                            have_aubio ? s.aubio.f() : NAN, reference.f());
            }
            const bool ok =
                std::string(set) == "tune" || (all.onset.f() >= c.min_f && all.onset.precision() >= c.min_precision);
            std::printf("%-6s %-18s %-8s %6.2f %6.2f %6.2f %8.2f %8.2f %8.2f  (target F >= %.2f, P >= %.2f%s)%s\n", set,
                        c.name, "all", all.onset.precision(), all.onset.recall(), all.onset.f(), all.level.f(),
                        have_aubio ? all.aubio.f() : NAN, reference_all.f(), c.min_f, c.min_precision,
                        std::string(set) == "tune" ? ", on the test set" : "", ok ? "" : "  FAILED");
            failures += !ok;
        }
    }

    std::printf("\nFull mixes with drums (backing stem and lead guitar summed), %.0f s from %.0f s, against the"
                " reference kick track of the backing stem (no target)\n",
                seconds, start_s);
    std::printf("%-8s %6s %6s %6s %6s %8s %8s\n", "track", "kicks", "P", "R", "F", "level F", "aubio F");
    Scores full_all;
    for (int t = 0;; ++t) {
        std::vector<float> full, backing;
        const std::string track = "full-" + std::to_string(t);
        const std::string stem = dir + "/full/" + std::to_string(t);
        if (!read_raw(stem + ".raw", full) || !read_raw(stem + "-backing.raw", backing))
            break;
        const std::vector<double> kicks = reference_kicks(excerpt(backing));
        Scores s;
        if (!score_all(path, excerpt(full), kicks, have_aubio, s))
            return failed("cannot read " + track);
        full_all.add(s);
        std::printf("%-8s %6zu %6.2f %6.2f %6.2f %8.2f %8.2f\n", track.c_str(), kicks.size(), s.onset.precision(),
                    s.onset.recall(), s.onset.f(), s.level.f(), have_aubio ? s.aubio.f() : NAN);
    }
    std::printf("%-8s %6d %6.2f %6.2f %6.2f %8.2f %8.2f\n", "all", full_all.onset.kicks, full_all.onset.precision(),
                full_all.onset.recall(), full_all.onset.f(), full_all.level.f(), have_aubio ? full_all.aubio.f() : NAN);
    if (!have_aubio)
        std::printf("aubioonset not found (package aubio-tools): its column is empty\n");
    return failures ? failed(std::to_string(failures) + " targets missed") : 0;
}
