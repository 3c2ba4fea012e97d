#ifndef VELORA_BENCH_SUPPORT_H
#define VELORA_BENCH_SUPPORT_H

#include <string>
#include <vector>

// What every benchmark reports with; no Qt, so that the engine's benchmarks
// can use it too.
namespace bench {

// Median and range of repeated measurements: a shared machine makes single
// runs wander, so the median is the figure and the range shows how far.
struct Spread {
    double median = 0.0, low = 0.0, high = 0.0;
    int n = 0;
};

// The spread of `values`; all zero for none.
Spread spread(std::vector<double> values);

// "1.23 (1.10 to 1.45)", each value printed with `format`.
std::string range_text(const Spread& s, const char* format = "%.2f");

// "2.21 us (2.10 to 2.45 us, 9 runs)": values times scale, then the unit.
std::string show(const Spread& s, double scale, const char* format, const char* unit, const char* runs = "runs");

// Prints "FAILED: what" and returns the exit code for it (1).
int fail(const std::string& what);

}

#endif
