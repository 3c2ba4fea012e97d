#include "support/kickclips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kickclips {

namespace {

// A kick: a sine whose pitch falls from `high` to `low` Hz (time constant
// 10 ms: as in recorded kicks, the body lies low within 20 ms), its level decaying with `decay` seconds, and a 3 ms burst of noise
// at its start, the beater's click, `click` times the kick's amplitude.
void add_kick(std::vector<float>& out, int rate, double at, double high, double low, double decay, double click,
              double amplitude)
{
    const long first = std::lround(at * rate);
    const long length = long(decay * 5 * rate);
    double phase = 0.0;
    uint32_t noise = 12345u + uint32_t(first);
    for (long i = 0; i < length && first + i < long(out.size()); ++i) {
        const double t = double(i) / rate;
        const double pitch = low + (high - low) * std::exp(-t / 0.010);
        phase += 2 * M_PI * pitch / rate;
        // A 1 ms rise: the beater's attack, without a step that would click by itself.
        const double level = amplitude * std::min(1.0, t / 0.001) * std::exp(-t / decay);
        double v = level * std::sin(phase);
        if (click > 0.0 && t < 0.003) {
            noise = noise * 1664525u + 1013904223u;
            v += click * amplitude * (double(noise >> 8) / double(1u << 24) * 2.0 - 1.0) * (1.0 - t / 0.003);
        }
        out[size_t(first + i)] += float(v);
    }
}

// A bass note: the pitch with its next three harmonics, a 10 ms rise, held,
// and a 30 ms fall.
void add_note(std::vector<float>& out, int rate, double at, double pitch, double length, double amplitude)
{
    const long first = std::lround(at * rate);
    const long n = std::lround((length + 0.030) * rate);
    for (long i = 0; i < n && first + i < long(out.size()); ++i) {
        const double t = double(i) / rate;
        const double level = amplitude * std::min(1.0, t / 0.010) * std::clamp((length + 0.030 - t) / 0.030, 0.0, 1.0);
        double v = 0.0;
        for (int h = 1; h <= 4; ++h)
            v += std::sin(2 * M_PI * pitch * h * t) / (h * h);
        out[size_t(first + i)] += float(level * v);
    }
}

// Beats at 120 bpm from 0.25 s, each a few milliseconds off the grid so that
// kicks fall at every phase of the frames.
std::vector<double> beats(double seconds)
{
    std::vector<double> times;
    for (int i = 0; 0.25 + 0.5 * i + 0.3 < seconds; ++i)
        times.push_back(0.25 + 0.5 * i + 0.0037 * (i % 5));
    return times;
}

}

Clip make(Kind kind, int rate, double seconds)
{
    std::vector<float> out(size_t(seconds * rate), 0.0f);
    Clip clip{"", {}, {}, {}};
    switch (kind) {
    case Kind::kick_sweep:
        clip.name = "kick 150-50 Hz";
        clip.kicks = beats(seconds);
        for (double at : clip.kicks)
            add_kick(out, rate, at, 150, 50, 0.15, 0.4, 0.8);
        break;
    case Kind::deep_kick:
        clip.name = "deep kick 80-40 Hz";
        clip.kicks = beats(seconds);
        // A softer click, as from a felt beater.
        for (double at : clip.kicks)
            add_kick(out, rate, at, 80, 40, 0.25, 0.15, 0.8);
        break;
    case Kind::bass_notes:
        clip.name = "bass notes 92.5 Hz";
        // Eighth notes, each held for most of its length.
        for (double at : beats(seconds)) {
            clip.attacks.push_back(at);
            clip.attacks.push_back(at + 0.25);
        }
        for (double at : clip.attacks)
            add_note(out, rate, at, 92.5, 0.2, 0.5);
        break;
    case Kind::drone: {
        clip.name = "drone 92.5 Hz";
        // Faded in over half a second: a drone that starts at full level is a
        // note's attack.
        for (size_t i = 0; i < out.size(); ++i) {
            const double t = double(i) / rate;
            out[i] = float(0.5 * std::min(1.0, t / 0.5) * std::sin(2 * M_PI * 92.5 * t));
        }
        break;
    }
    case Kind::kicks_and_bass: {
        clip.name = "kicks over a bass line";
        clip.kicks = beats(seconds);
        const double line[] = {92.5, 110.0, 82.4, 98.0};
        int k = 0;
        for (double at : clip.kicks) {
            add_kick(out, rate, at, 150, 50, 0.15, 0.4, 0.8);
            // One note with the kick, one between kicks.
            add_note(out, rate, at, line[k % 4], 0.2, 0.35);
            add_note(out, rate, at + 0.25, line[(k + 1) % 4], 0.2, 0.35);
            clip.attacks.push_back(at + 0.25);
            ++k;
        }
        break;
    }
    }
    clip.samples = std::move(out);
    return clip;
}

}
