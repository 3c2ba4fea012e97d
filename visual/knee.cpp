#include "visual/knee.h"

#include <cmath>

double knee_share(const RingReach& ring, double reach)
{
    // The outer edge at share c is (c v A + 1) R (1 + c q) + (c v D + 1) d,
    // for q the swell less 1: rest + b c + a c^2.
    const double v = ring.largest_value, q = ring.swell - 1.0;
    const double R = ring.circle_radius, d = ring.dot_radius;
    const double a = v * ring.ring_amplifier * R * q;
    const double b = v * ring.ring_amplifier * R + q * R + v * ring.dot_amplifier * d;
    const double rest = R + d;
    const double x = a + b;
    const double y = reach - rest;
    const double k = knee_start * y;
    if (!(y > 0.0) || !(x > k) || !(b > 0.0))
        return 1.0;
    const double u = (x - k) / (y - k);
    const double wanted = k + (y - k) * u / (1.0 + u);
    const double c = std::fabs(a) < 1e-12 ? wanted / b : (-b + std::sqrt(b * b + 4.0 * a * wanted)) / (2.0 * a);
    // A shape the formula cannot fit (amplifiers set negative) is left alone.
    if (!std::isfinite(c) || c <= 0.0 || c > 1.0)
        return 1.0;
    return c;
}
