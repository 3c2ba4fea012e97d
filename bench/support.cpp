/*
 * Summarizes repeated benchmark measurements as a median with its lowest and highest value, and
 * formats such a summary as text. spread sorts its own copy of the values, range_text and show
 * print the three figures with one caller-supplied printf format, and fail prints a failure line
 * and gives exit code 1.
 */
#include "support.h"

#include <algorithm>
#include <cstdio>

namespace bench {

Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // For an even count the median is the mean of the two middle values: sorted {1, 2, 4, 9} gives
    // (2 + 4) / 2 = 3. For n = 5 it is values[2].
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back(), int(n)};
}

std::string range_text(const Spread& s, const char* format)
{
    char median[32], low[32], high[32], out[120];
    std::snprintf(median, sizeof median, format, s.median);
    std::snprintf(low, sizeof low, format, s.low);
    std::snprintf(high, sizeof high, format, s.high);
    std::snprintf(out, sizeof out, "%s (%s to %s)", median, low, high);
    return out;
}

std::string show(const Spread& s, double scale, const char* format, const char* unit, const char* runs)
{
    char median[32], low[32], high[32], out[200];
    // scale is applied before printing, so seconds times 1e6 print as microseconds.
    std::snprintf(median, sizeof median, format, s.median * scale);
    std::snprintf(low, sizeof low, format, s.low * scale);
    std::snprintf(high, sizeof high, format, s.high * scale);
    std::snprintf(out, sizeof out, "%s%s (%s to %s%s, %d %s)", median, unit, low, high, unit, s.n, runs);
    return out;
}

int fail(const std::string& what)
{
    std::printf("FAILED: %s\n", what.c_str());
    // Flushed here so that the line is out even when stdout goes to a buffered pipe and the
    // process exits soon after.
    std::fflush(stdout);
    return 1;
}

}
