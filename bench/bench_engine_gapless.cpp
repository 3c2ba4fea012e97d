// Gapless joins against the recording they were cut from. A real recording
// is cut into three parts at arbitrary samples, the parts are encoded in each
// format, and Velora, mpv (--gapless-audio=yes --ao=pcm) and ffmpeg's concat
// demuxer play them one after another at 48 kHz. Each player's output is set
// against the same player's rendering of the uncut recording, so that its
// own resampler and the codec are what differ away from the joins.
// For each join it prints the samples inserted (+) or lost (-), and the
// error near the joins against the error away from them.
// Targets, for Velora: at most 2 samples inserted or lost at any join in
// every format, and against the parts decoded on their own and trimmed as
// one, the error near the joins within 1 dB of the error away from them: a
// join adds nothing to what the codec and the resampler do elsewhere. (Set
// against the recording, every player's error near a join is the codec's
// own at a file's two ends, which no player can take back.)
// A step that fails, or a missed target, prints "FAILED: ..." and exits
// non-zero.
//
// Usage: bench_engine_gapless [recording]
// recording: default the chromium-bsu-data package's music (bench/gapless.sh
// installs it and mpv).
#include "sound/engine/engine.h"
#include "support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const char* const default_recording = "/usr/share/games/chromium-bsu/wav/music_game.wav";
constexpr int output_rate = 48000;
// Samples either side of a join that count as near it.
constexpr long near = 1024;
// Lags searched, in output samples: AAC's padding reaches 1024.
constexpr int max_lag = 1100;
// Samples compared to find a lag.
constexpr long lag_window = 4096;
constexpr int max_inserted = 2;
constexpr double max_near_excess_db = 1.0;
// Errors below this are rounding: no excess counts.
constexpr double error_floor_db = -120.0;

std::string work_dir;

void remove_work_dir()
{
    if (!work_dir.empty())
        std::system(("rm -rf '" + work_dir + "'").c_str());
}

[[noreturn]] void fail(const std::string& what)
{
    remove_work_dir();
    std::exit(bench::fail(what));
}

void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        fail("command failed: " + command);
}

std::string in_dir(const std::string& name)
{
    return work_dir + "/" + name;
}

// Interleaved stereo floats, raw.
std::vector<float> read_floats(const std::string& path)
{
    std::vector<float> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        fail("cannot read " + path);
    float buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, sizeof(float), 4096, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    std::fclose(f);
    return out;
}

// A format to encode the parts in.
struct Format {
    const char* name;
    const char* suffix;
    int rate;
    const char* arguments;
};

const Format formats[] = {
    {"WAV 44.1", "wav", 44100, "-c:a pcm_s16le"},
    {"WAV 48", "wav", 48000, "-c:a pcm_s16le"},
    {"FLAC 44.1", "flac", 44100, "-c:a flac"},
    {"FLAC 48", "flac", 48000, "-c:a flac"},
    {"MP3 44.1", "mp3", 44100, "-c:a libmp3lame -q:a 2"},
    {"MP3 48", "mp3", 48000, "-c:a libmp3lame -q:a 2"},
    {"AAC 44.1", "m4a", 44100, "-c:a aac -b:a 192k"},
    {"AAC 48", "m4a", 48000, "-c:a aac -b:a 192k"},
    {"Vorbis 44.1", "ogg", 44100, "-c:a libvorbis -q:a 5"},
    {"Vorbis 48", "ogg", 48000, "-c:a libvorbis -q:a 5"},
    {"Opus 48", "opus", 48000, "-c:a libopus -b:a 160k"},
};

// The recording at `rate` as 16-bit stereo WAV, and where it is cut.
struct Master {
    std::string path;
    int rate = 0;
    long frames = 0;
    long cuts[2] = {};
};

Master make_master(const std::string& recording, int rate)
{
    Master m;
    m.path = in_dir("master" + std::to_string(rate) + ".wav");
    m.rate = rate;
    run("ffmpeg -v error -y -i '" + recording + "' -ac 2 -ar " + std::to_string(rate) + " -c:a pcm_s16le '" + m.path
        + "'");
    const std::string raw = in_dir("master.f32");
    run("ffmpeg -v error -y -i '" + m.path + "' -f f32le '" + raw + "'");
    m.frames = long(read_floats(raw).size() / 2);
    if (m.frames < 3 * rate)
        fail("the recording is shorter than 3 s");
    // Arbitrary samples, about a third and two thirds in.
    m.cuts[0] = m.frames * 35 / 100 + 1237;
    m.cuts[1] = m.frames * 68 / 100 + 389;
    return m;
}

std::vector<std::string> make_parts(const Master& m, const Format& f)
{
    std::vector<std::string> parts;
    const long bounds[] = {0, m.cuts[0], m.cuts[1], m.frames};
    for (int p = 0; p < 3; ++p) {
        const std::string part = in_dir("part" + std::to_string(p) + "." + f.suffix);
        run("ffmpeg -v error -y -i '" + m.path + "' -af atrim=start_sample=" + std::to_string(bounds[p])
            + ":end_sample=" + std::to_string(bounds[p + 1]) + ",asetpts=N/SR/TB " + f.arguments + " '" + part + "'");
        parts.push_back(part);
    }
    return parts;
}

// The parts decoded on their own by ffmpeg, each cut to its own length (the
// encoder's padding off), and joined into one float WAV at the source rate:
// played whole, it is what a join should sound like with this codec.
std::string parts_as_one(const Master& m, const std::vector<std::string>& parts)
{
    const long bounds[] = {0, m.cuts[0], m.cuts[1], m.frames};
    const std::string joined = in_dir("joined.f32");
    run("rm -f '" + joined + "'");
    for (int p = 0; p < 3; ++p)
        run("ffmpeg -v error -y -i '" + parts[p] + "' -ac 2 -af atrim=end_sample="
            + std::to_string(bounds[p + 1] - bounds[p]) + " -f f32le - >> '" + joined + "'");
    const std::string wav = in_dir("joined.wav");
    run("ffmpeg -v error -y -f f32le -ar " + std::to_string(m.rate) + " -ac 2 -i '" + joined + "' -c:a pcm_f32le '"
        + wav + "'");
    return wav;
}

// Velora: the engine on its manual clock, each part queued while the one
// before plays, as the window queues the next song.
std::vector<float> velora_play(const std::vector<std::string>& files)
{
    FMOD_SYSTEM* system = nullptr;
    if (FMOD_System_Create(&system) != FMOD_OK || FMOD_System_Init(system, 4, FMOD_INIT_NORMAL, nullptr) != FMOD_OK
        || FMOD_System_SetClockSource(system, FMOD_CLOCK_MANUAL) != FMOD_OK)
        fail("engine init");
    int rate = 0, channels = 0, buffer_frames = 0;
    FMOD_System_GetOutputFormat(system, &rate, &channels, &buffer_frames);
    if (rate != output_rate || channels != 2)
        fail("the engine's output is not 48 kHz stereo");
    std::vector<FMOD_SOUND*> sounds;
    for (const std::string& file : files) {
        FMOD_SOUND* sound = nullptr;
        if (FMOD_System_CreateStream(system, file.c_str(), FMOD_SOFTWARE, nullptr, &sound) != FMOD_OK)
            fail("engine open " + file);
        sounds.push_back(sound);
    }
    FMOD_CHANNEL* channel = nullptr;
    if (FMOD_System_PlaySound(system, FMOD_CHANNEL_FREE, sounds[0], 0, &channel) != FMOD_OK
        || (sounds.size() > 1 && FMOD_Channel_QueueSound(channel, sounds[1]) != FMOD_OK))
        fail("engine play");
    size_t queued = 1;
    std::vector<float> out, piece(512);
    for (;;) {
        FMOD_BOOL playing = 0;
        if (FMOD_Channel_IsPlaying(channel, &playing) != FMOD_OK || !playing)
            break;
        if (FMOD_System_Mix(system, piece.data(), 256) != FMOD_OK)
            fail("engine mix");
        out.insert(out.end(), piece.begin(), piece.end());
        FMOD_SOUND* heard = nullptr;
        if (queued + 1 < sounds.size() && FMOD_Channel_GetCurrentSound(channel, &heard) == FMOD_OK
            && heard == sounds[queued]) {
            ++queued;
            if (FMOD_Channel_QueueSound(channel, sounds[queued]) != FMOD_OK)
                fail("engine queue");
        }
    }
    for (FMOD_SOUND* sound : sounds)
        FMOD_Sound_Release(sound);
    FMOD_System_Release(system);
    return out;
}

std::vector<float> mpv_play(const std::vector<std::string>& files)
{
    const std::string out = in_dir("mpv.f32");
    std::string command = "mpv --no-config --really-quiet --no-video --gapless-audio=yes --ao=pcm "
                          "--ao-pcm-waveheader=no --audio-format=float --audio-channels=stereo "
                          "--audio-samplerate=48000 --ao-pcm-file='"
                          + out + "'";
    for (const std::string& file : files)
        command += " '" + file + "'";
    run(command + " </dev/null");
    return read_floats(out);
}

std::vector<float> ffmpeg_play(const std::vector<std::string>& files)
{
    const std::string list = in_dir("list.txt"), out = in_dir("ffmpeg.f32");
    FILE* f = std::fopen(list.c_str(), "w");
    if (!f)
        fail("cannot write " + list);
    for (const std::string& file : files)
        std::fprintf(f, "file '%s'\n", file.c_str());
    std::fclose(f);
    run("ffmpeg -v error -y -f concat -safe 0 -i '" + list + "' -ac 2 -ar 48000 -f f32le '" + out + "'");
    return read_floats(out);
}

struct Player {
    const char* name;
    std::vector<float> (*play)(const std::vector<std::string>&);
};

const Player players[] = {{"Velora", velora_play}, {"mpv", mpv_play}, {"ffmpeg", ffmpeg_play}};

// The lag (output samples) at which `out` best matches `reference` over
// [from, from + lag_window), searched around `guess`.
int best_lag(const std::vector<float>& out, const std::vector<float>& reference, long from, int guess)
{
    const long out_frames = long(out.size() / 2);
    int best = guess;
    double best_error = 1e300;
    for (int lag = guess - max_lag; lag <= guess + max_lag; ++lag) {
        if (from + lag < 0 || from + lag + lag_window > out_frames)
            continue;
        double error = 0.0;
        for (long n = from; n < from + lag_window && error < best_error; ++n) {
            const double dl = out[2 * (n + lag)] - reference[2 * n];
            const double dr = out[2 * (n + lag) + 1] - reference[2 * n + 1];
            error += dl * dl + dr * dr;
        }
        if (error < best_error) {
            best_error = error;
            best = lag;
        }
    }
    return best;
}

// Energy of the difference and of the reference over reference frames
// [from, to) at `lag`.
struct Energy {
    double error = 0, signal = 0;

    // Error to signal, in dB: the codec's error follows the music's level,
    // so quiet and loud stretches compare.
    double db() const { return 10 * std::log10(std::max(error, 1e-30) / std::max(signal, 1e-30)); }
};

void add_error(const std::vector<float>& out, const std::vector<float>& reference, long from, long to, int lag,
               Energy& energy)
{
    const long out_frames = long(out.size() / 2);
    for (long n = std::max(from, 0L); n < to; ++n) {
        for (int c = 0; c < 2; ++c) {
            const double want = reference[2 * n + c];
            const double got = n + lag >= 0 && n + lag < out_frames ? out[2 * (n + lag) + c] : 0.0;
            energy.error += (got - want) * (got - want);
            energy.signal += want * want;
        }
    }
}

struct Result {
    int inserted[2] = {};
    double near_db = 0, away_db = 0;
};

// The output set against the reference: joins at the cuts, moved to 48 kHz.
Result measure(const std::vector<float>& out, const std::vector<float>& reference, const Master& m, int rate)
{
    Result r;
    const long frames = long(reference.size() / 2);
    long joins[2];
    for (int j = 0; j < 2; ++j)
        joins[j] = long(std::llround(double(m.cuts[j]) * output_rate / rate));
    // Each part's lag, measured well inside it, next to the join.
    int lags[3];
    lags[0] = best_lag(out, reference, joins[0] - near - lag_window, 0);
    lags[1] = best_lag(out, reference, joins[0] + near, lags[0]);
    const int lag_before_second = best_lag(out, reference, joins[1] - near - lag_window, lags[1]);
    lags[2] = best_lag(out, reference, joins[1] + near, lag_before_second);
    r.inserted[0] = lags[1] - lags[0];
    r.inserted[1] = lags[2] - lag_before_second;
    Energy near_joins, away;
    const long bounds[] = {0, joins[0], joins[1], frames};
    for (int p = 0; p < 3; ++p) {
        const long begin = bounds[p], end = bounds[p + 1];
        // Near a join: `near` samples on either side; away: the rest of
        // each part, less as much at the recording's own two ends.
        if (p > 0)
            add_error(out, reference, begin, begin + near, lags[p], near_joins);
        if (p < 2)
            add_error(out, reference, end - near, end, lags[p], near_joins);
        add_error(out, reference, begin + near, end - near, lags[p], away);
    }
    r.near_db = near_joins.db();
    r.away_db = away.db();
    return r;
}

}

int main(int argc, char** argv)
{
    const std::string recording = argc > 1 ? argv[1] : default_recording;
    if (access(recording.c_str(), R_OK) != 0)
        fail("no recording at " + recording + " (bench/gapless.sh installs chromium-bsu-data)");
    char pattern[] = "/tmp/velora-gapless-XXXXXX";
    if (!mkdtemp(pattern))
        fail("cannot make a work folder");
    work_dir = pattern;
    // The engine's output rate on SDL's dummy driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    std::printf("Gapless joins: %s cut into 3 parts at arbitrary samples, played at 48 kHz.\n"
                "Each player's output is set against its own rendering of two references: the uncut\n"
                "recording (the codec's error, larger near a file's ends whoever plays it), and the\n"
                "parts decoded on their own and trimmed as one (what the join itself adds).\n"
                "join 1, join 2: samples inserted (+) or lost (-) against the recording. near, away:\n"
                "error within %ld samples of a join and elsewhere, in dB to the signal.\n\n",
                recording.c_str(), near);
    std::printf("%-12s %-7s %7s %7s | %-23s | %-23s\n", "", "", "", "", "    against recording",
                "   against parts as one");
    std::printf("%-12s %-7s %7s %7s | %7s %7s %7s | %7s %7s %7s\n", "format", "player", "join 1", "join 2", "near",
                "away", "excess", "near", "away", "excess");
    bool missed = false;
    std::string misses;
    for (const int rate : {44100, 48000}) {
        const Master master = make_master(recording, rate);
        std::vector<std::vector<float>> references;
        for (const Player& player : players)
            references.push_back(player.play({master.path}));
        for (const Format& format : formats) {
            if (format.rate != rate)
                continue;
            const std::vector<std::string> parts = make_parts(master, format);
            const std::string as_one = parts_as_one(master, parts);
            for (size_t p = 0; p < std::size(players); ++p) {
                const Player& player = players[p];
                const std::vector<float> out = player.play(parts);
                const Result r = measure(out, references[p], master, rate);
                const Result own = measure(out, player.play({as_one}), master, rate);
                auto excess = [](const Result& x) {
                    return std::max(x.near_db, error_floor_db) - std::max(x.away_db, error_floor_db);
                };
                std::printf("%-12s %-7s %+7d %+7d | %7.1f %7.1f %+7.1f | %7.1f %7.1f %+7.1f\n", format.name,
                            player.name, r.inserted[0], r.inserted[1], r.near_db, r.away_db, excess(r), own.near_db,
                            own.away_db, excess(own));
                if (p != 0)
                    continue;
                if (std::abs(r.inserted[0]) > max_inserted || std::abs(r.inserted[1]) > max_inserted
                    || std::abs(own.inserted[0]) > max_inserted || std::abs(own.inserted[1]) > max_inserted
                    || excess(own) > max_near_excess_db) {
                    missed = true;
                    misses += std::string(misses.empty() ? "" : ", ") + format.name;
                }
            }
            std::fflush(stdout);
        }
    }
    remove_work_dir();
    if (missed)
        return bench::fail("Velora misses the target (at most " + std::to_string(max_inserted)
                           + " samples at a join, near within 1 dB of away) in: " + misses);
    std::printf("\nVelora meets the target in every format.\n");
    return 0;
}
