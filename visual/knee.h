#ifndef VELORA_VISUAL_KNEE_H
#define VELORA_VISUAL_KNEE_H

// A ring's shape in a frame, scene units: its circle and dot radii, their
// amplifiers, its largest value shown, and the kick's swell (the factor on
// the ring's radius, 1 for none).
struct RingReach {
    double circle_radius;
    double dot_radius;
    double ring_amplifier;
    double dot_amplifier;
    double largest_value;
    double swell;
};

// The share, in (0, 1], of every value of the ring and of its swell that
// keeps its farthest dot inside `reach` from the centre: 1 while the dot's
// outer edge stays within the knee (knee_start of the room between the ring at
// rest and reach); past it, the room left is filled smoothly and never
// reached: x' = k + (y - k) u / (1 + u), u = (x - k) / (y - k), for x the
// edge's way out from rest, y the room and k the knee (its slope is 1 at the
// knee, and a larger x always reaches further). The same share for every dot keeps the
// ring's proportions.
double knee_share(const RingReach& ring, double reach);

constexpr double knee_start = 0.75;

#endif
