#pragma once

#include <cstdint>
#include <random>

namespace engine {

// A private stream of jitter factors for retry back-offs: uniform in [0.5, 1), from an
// xorshift64* generator of its own (not the game's Random, which is main thread only), so that
// a sender on its own thread draws without locks and a given seed gives the same factors on
// every build. Seed 0 takes a seed from the system's random device.
class Jitter {
  public:
    explicit Jitter(std::uint64_t seed = 0)
        : state_(seed != 0 ? seed : (std::uint64_t{std::random_device{}()} << 32) | 1) {}

    // The next factor: multiply a back-off by it.
    double Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        const std::uint64_t v = state_ * 2685821657736338717ull;
        return 0.5 + 0.5 * static_cast<double>(v >> 11) / static_cast<double>(1ull << 53);
    }

  private:
    std::uint64_t state_;
};

}  // namespace engine
