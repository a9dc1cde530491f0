/*
 * Checks the arithmetic that turns a listener, a source and a clip volume into a volume and a pan,
 * and then into left and right gains. Both steps are plain functions without state, so each test
 * is a table of inputs and expected outputs. The result of spatial_mix has the same two parts,
 * volume and pan, that stereo_gains takes.
 */
#include "platform/audio/spatial.h"

#include <gtest/gtest.h>

namespace {

using engine::audio::spatial_mix;
using engine::audio::stereo_gains;

// The listener at the origin facing +z: its right is +x. Full volume up to 3 m, silence from
// 45 m, linear between; the pan is the sideways share of the direction, at most 0.8.
TEST(SpatialMix, FadesWithDistanceAndPansBySide) {
    struct Case {
        const char* what;
        glm::vec3 listener, forward, source;
        float volume;
        float expected_volume, expected_pan;
    };
    const glm::vec3 o{0.0f}, ahead{0, 0, 1};
    // Half way is 24 m because the fade covers 45 - 3 = 42 m and (45 - 24) / 42 = 0.5. The
    // diagonal source has a sideways share of 1 / sqrt(2), hence 0.8 * 0.7071. Directions without
    // a sideways part, such as behind or above, must give pan 0, as must a source exactly at the
    // listener, where there is no direction at all.
    const Case cases[] = {
        {"at the listener", o, ahead, o, 1.0f, 1.0f, 0.0f},
        {"ahead, near", o, ahead, {0, 0, 2}, 1.0f, 1.0f, 0.0f},
        {"ahead, half way", o, ahead, {0, 0, 24}, 1.0f, 0.5f, 0.0f},
        {"ahead, at the far end", o, ahead, {0, 0, 45}, 1.0f, 0.0f, 0.0f},
        {"far beyond", o, ahead, {0, 0, 500}, 1.0f, 0.0f, 0.0f},
        {"right", o, ahead, {2, 0, 0}, 1.0f, 1.0f, 0.8f},
        {"left", o, ahead, {-2, 0, 0}, 1.0f, 1.0f, -0.8f},
        {"behind is the middle", o, ahead, {0, 0, -2}, 1.0f, 1.0f, 0.0f},
        {"diagonal right ahead", o, ahead, {1, 0, 1}, 1.0f, 1.0f, 0.8f * 0.70710678f},
        {"above is the middle", o, ahead, {0, 2, 0}, 1.0f, 1.0f, 0.0f},
        {"a quieter clip", o, ahead, {0, 0, 24}, 0.5f, 0.25f, 0.0f},
        {"a too loud clip is held at 1", o, ahead, {0, 0, 1}, 3.0f, 1.0f, 0.0f},
        {"turned to +x, +z is on the left", o, {1, 0, 0}, {0, 0, 2}, 1.0f, 1.0f, -0.8f},
        {"listener elsewhere", {10, 0, 10}, ahead, {12, 0, 10}, 1.0f, 1.0f, 0.8f},
        {"a listener facing straight up pans nothing", o, {0, 1, 0}, {2, 0, 0}, 1.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto mix = spatial_mix(c.listener, c.forward, c.source, c.volume);
        EXPECT_NEAR(mix.volume, c.expected_volume, 1e-4f);
        EXPECT_NEAR(mix.pan, c.expected_pan, 1e-4f);
    }
}

TEST(SpatialMix, StereoGainsLowerTheFarSideOnly) {
    struct Case {
        float volume, pan, left, right;
    };
    // The far side is scaled by 1 - |pan|: volume 0.5 with pan 0.5 gives 0.25 on the left and
    // leaves 0.5 on the right. In the last row both inputs are out of range; they act as volume 1
    // and pan 1, so the left is silent.
    const Case cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f},  {0.5f, 0.0f, 0.5f, 0.5f}, {1.0f, 0.8f, 0.2f, 1.0f},
        {1.0f, -0.8f, 1.0f, 0.2f}, {0.5f, 0.5f, 0.25f, 0.5f}, {2.0f, 3.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.volume << " " << c.pan);
        const auto g = stereo_gains({c.volume, c.pan});
        EXPECT_NEAR(g.left, c.left, 1e-4f);
        EXPECT_NEAR(g.right, c.right, 1e-4f);
    }
}

}  // namespace
