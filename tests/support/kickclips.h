#ifndef VELORA_TESTS_KICKCLIPS_H
#define VELORA_TESTS_KICKCLIPS_H

#include <vector>

// Generated clips with known kick times: kicks of two kinds, bass notes, a
// drone and kicks over a bass line, mono at `rate`.
namespace kickclips {

struct Clip {
    const char* name;
    std::vector<float> samples;
    std::vector<double> kicks;   // seconds where a kick starts
    std::vector<double> attacks; // seconds where a bass note without a kick starts
};

enum class Kind { kick_sweep, deep_kick, bass_notes, drone, kicks_and_bass };
constexpr Kind all_kinds[] = {Kind::kick_sweep, Kind::deep_kick, Kind::bass_notes, Kind::drone, Kind::kicks_and_bass};

Clip make(Kind kind, int rate, double seconds);

}

#endif
