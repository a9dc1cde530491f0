/*
 * Checks the seeded number generators by their output: exact sequences pin the algorithm, and long
 * runs of draws check the bounds. Random is used through static functions over one shared
 * generator, so a test seeds it first where the numbers matter, and the order of the draws after
 * that is part of the result. A Jitter object carries its own state, started by the seed given to
 * its constructor.
 */
#include "platform/random/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

#include "platform/random/jitter.h"

namespace {

using engine::Random;

// The order and number of draws belong to the pinned list, since a draw moves the shared generator
// on. The integers lie in 0 to 99, so casting them to float loses nothing.
std::vector<float> draws(std::uint32_t seed) {
    Random::Seed(seed);
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) out.push_back(static_cast<float>(Random::Range(0, 100)));
    for (int i = 0; i < 3; ++i) out.push_back(Random::Value());
    for (int i = 0; i < 2; ++i) out.push_back(Random::Range(-1.0f, 1.0f));
    return out;
}

// The values were computed once from this seed; they change only if the generator or a
// distribution changes, which would change every seeded run of the game.
TEST(RandomTest, ASeedGivesTheSameSequenceEveryTimeAndEverywhere) {
    const std::vector<float> expected{
        91, 18, 40, 72, 48, 0.671928048f, 0.711401939f, 0.348855138f, 0.549677134f, -0.574458838f};
    EXPECT_EQ(draws(20240607), expected);
    // Seeding again must restart the sequence, whatever was drawn before.
    EXPECT_EQ(draws(20240607), expected);
    EXPECT_NE(draws(20240608), expected);
}

TEST(RandomTest, RangesStayWithinTheirBoundsAndReachEveryValue) {
    Random::Seed(7);
    struct Case {
        int min, max;
    };
    for (const Case c : {Case{0, 1}, Case{0, 6}, Case{-3, 3}, Case{INT_MAX - 2, INT_MAX}}) {
        SCOPED_TRACE(testing::Message() << "Range(" << c.min << ", " << c.max << ")");
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int v = Random::Range(c.min, c.max);
            ASSERT_GE(v, c.min);
            ASSERT_LT(v, c.max);
            seen.insert(v);
        }
        // The upper bound is excluded, so max - min values are possible: Range(-3, 3) gives -3 to
        // 2, six of them, and Range(0, 1) gives only 0.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.max - c.min));
    }
    for (int i = 0; i < 2000; ++i) {
        // The span is 2^32 - 1 here, so a plain int max - min would overflow.
        const int wide = Random::Range(INT_MIN, INT_MAX);
        ASSERT_LT(wide, INT_MAX);
        const float value = Random::Value();
        ASSERT_GE(value, 0.0f);
        ASSERT_LT(value, 1.0f);
        const float ranged = Random::Range(2.5f, 4.0f);
        ASSERT_GE(ranged, 2.5f);
        // Unlike the integer form, the float form may return its upper bound.
        ASSERT_LE(ranged, 4.0f);
    }
}

TEST(RandomTest, AnEmptyOrReversedRangeGivesItsMinimum) {
    EXPECT_EQ(Random::Range(5, 5), 5);
    EXPECT_EQ(Random::Range(5, 3), 5);
}

// The analytics sender and the remote settings fetcher seed their back-off jitter in tests, so
// a seed's factors are pinned here (computed once); every factor is in [0.5, 1).
TEST(JitterTest, ASeedGivesTheSameFactorsAndEveryFactorIsInItsRange) {
    struct Case {
        std::uint64_t seed;
        std::vector<double> first;
    };
    for (const Case& c :
         {Case{42,
               {0.66954263200096098, 0.8911279239599621, 0.8950685226343893, 0.97202131749258214}},
          Case{7,
               {0.91012333327059936, 0.96414507825221141, 0.54467479637579397,
                0.55381371327778772}}}) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        engine::Jitter jitter(c.seed);
        std::vector<double> first;
        for (std::size_t i = 0; i < c.first.size(); ++i) first.push_back(jitter.Next());
        EXPECT_EQ(first, c.first);
        // This carries on from the factors already drawn above, without a new seed.
        for (int i = 0; i < 10000; ++i) {
            const double f = jitter.Next();
            ASSERT_GE(f, 0.5);
            ASSERT_LT(f, 1.0);
        }
    }
}

}  // namespace
