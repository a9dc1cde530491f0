/*
 * Feeds hand-picked frame lengths to the frame clock and checks that game time obeys scale and
 * clamping, real time does not, and fixed steps neither pile up nor get lost.
 */
#include "platform/engine/clock.h"

#include <gtest/gtest.h>

#include <limits>

TEST(FrameClock, GameTimeFollowsTheScaleAndRealTimeDoesNot) {
    engine::FrameClock clock;
    clock.advance(0.25);
    clock.time().time_scale = 0;
    clock.advance(0.25);
    EXPECT_DOUBLE_EQ(clock.time().delta, 0.0);
    clock.time().time_scale = 2;
    clock.advance(0.125);
    // Real time adds the plain lengths, 0.25 + 0.25 + 0.125. Game time adds 0.25, nothing while
    // stopped, then 0.125 doubled, which makes 0.5.
    EXPECT_DOUBLE_EQ(clock.time().real_time, 0.625);
    EXPECT_DOUBLE_EQ(clock.time().time, 0.5);
    EXPECT_DOUBLE_EQ(clock.time().delta, 0.25);
    EXPECT_DOUBLE_EQ(clock.time().unscaled_delta, 0.125);
    EXPECT_EQ(clock.time().frame, 3u);
}

TEST(FrameClock, LongFramesAreClampedInGameTimeOnly) {
    engine::FrameClock clock;
    int steps = clock.advance(5.0);
    EXPECT_DOUBLE_EQ(clock.time().real_time, 5.0);
    EXPECT_DOUBLE_EQ(clock.time().delta, clock.time().maximum_delta);
    // The fixed steps cover at most the clamped frame: no spiral of steps.
    EXPECT_EQ(steps, 16);
}

TEST(FrameClock, FixedStepsAccumulateAcrossFrames) {
    engine::FrameClock clock;
    int total = 0;
    for (int i = 0; i < 60; ++i) {
        int steps = clock.advance(1.0 / 60.0);
        // Each step that advance() reports is finished before the next frame, so the remainder
        // carries over.
        for (int s = 0; s < steps; ++s) clock.finish_fixed_step();
        total += steps;
    }
    EXPECT_EQ(total, 50);  // one second of 0.02 s steps
    clock.time().time_scale = 0;
    EXPECT_EQ(clock.advance(1.0), 0);
}

TEST(FrameClock, BadFrameLengthsCountAsZero) {
    engine::FrameClock clock;
    clock.advance(-1.0);
    // Not a number fails every ordered comparison, so it needs checking apart from negative
    // lengths. Both frames are still counted.
    clock.advance(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(clock.time().real_time, 0.0);
    EXPECT_EQ(clock.time().frame, 2u);
}
