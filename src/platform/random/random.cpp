/*
 * Shapes the raw draws of one shared generator into integers and floats. An integer may use up
 * several draws and a float takes exactly one, so adding or reordering calls shifts all later
 * results.
 */
#include "platform/random/random.h"

#include <random>

namespace engine {

namespace {

struct Generator {
    std::mt19937 engine;
    bool seeded = false;
};

Generator& generator() {
    static Generator g;
    return g;
}

std::uint32_t draw() {
    Generator& g = generator();
    if (!g.seeded) {
        std::random_device device;
        g.engine.seed(device());
        g.seeded = true;
    }
    return static_cast<std::uint32_t>(g.engine());
}

// A uniform value in [0, span) for span >= 1: the draw scaled by span in 64 bits, with the few
// draws that would favour some values rejected (multiply-and-shift with rejection).
std::uint32_t below(std::uint32_t span) {
    std::uint64_t product = std::uint64_t{draw()} * span;
    auto low = static_cast<std::uint32_t>(product);
    // The threshold is below span, so this test skips the costly modulo for most draws. For span 6
    // it is 4, and low values 0 to 3 are drawn again.
    if (low < span) {
        const std::uint32_t threshold = (0u - span) % span;  // 2^32 mod span
        while (low < threshold) {
            product = std::uint64_t{draw()} * span;
            low = static_cast<std::uint32_t>(product);
        }
    }
    return static_cast<std::uint32_t>(product >> 32);
}

}  // namespace

void Random::Seed(std::uint32_t seed) {
    Generator& g = generator();
    g.engine.seed(seed);
    g.seeded = true;
}

int Random::Range(int min_inclusive, int max_exclusive) {
    // An empty range uses no draw.
    if (max_exclusive <= min_inclusive) return min_inclusive;
    // The difference can exceed an int but fits 32 unsigned bits.
    const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(max_exclusive) -
                                                 static_cast<std::int64_t>(min_inclusive));
    return static_cast<int>(static_cast<std::int64_t>(min_inclusive) + below(span));
}

float Random::Value() {
    // 24 bits fit a float exactly; all 32 could round up to 1.
    return static_cast<float>(draw() >> 8) * (1.0f / 16777216.0f);
}

float Random::Range(float min, float max) {
    return min + (max - min) * Value();
}

}  // namespace engine
