#pragma once

#include <cstdint>

namespace engine {

// The process-wide random numbers: one Mersenne Twister (mt19937) for the whole game, main
// thread only. The distributions are our own, built from its raw 32-bit draws, so that a seed
// gives the same sequence with every compiler and standard library. Until Seed is called, the
// first draw seeds it once from the system's random device.
class Random {
  public:
    Random() = delete;

    static void Seed(std::uint32_t seed);
    // An integer from min_inclusive up to, but not including, max_exclusive, every value equally
    // likely. min_inclusive when max_exclusive <= min_inclusive.
    static int Range(int min_inclusive, int max_exclusive);
    // A number in [0, 1), in steps of 2^-24 (every float of that form is exact).
    static float Value();
    // A number between min and max: min + (max - min) x Value(). Rounding may give max itself.
    static float Range(float min, float max);
};

}  // namespace engine
