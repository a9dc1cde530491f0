/*
 * Checks a tween that shrinks its object from a start scale to an end scale and then disables
 * itself. It begins as soon as it is active and enabled, so the start scale shows before a frame
 * has run. Switching the component or its object off and on begins it again, and use_real_time
 * decides whether a time scale of 0 holds it still.
 */
#include "platform/tween/scale_tween.h"

#include <gtest/gtest.h>

#include <glm/vec3.hpp>

#include "support/engine_fixture.h"

namespace {

using engine::tween::ScaleTween;
using ScaleTweenTest = testing_support::EngineTest;

float scale_of(const engine::GameObject& o) {
    return o.transform().local_scale.x;
}

// Defaults: 1.2 to 1.0 over 0.3 s, which is 18 frames of 1/60 s.
TEST_F(ScaleTweenTest, ReachesItsEndAfterItsDurationOfGameTimeAndSwitchesItselfOff) {
    auto& popup = make("Popup");
    auto& tween = popup.add_component<ScaleTween>();
    EXPECT_TRUE(tween.playing());
    EXPECT_FLOAT_EQ(scale_of(popup), 1.2f);

    // Half of the 18 frames gives the midpoint: 1.2 - 0.2 * 9/18 = 1.1.
    frames(9);
    EXPECT_NEAR(scale_of(popup), 1.1f, 1e-4f);
    frames(8);
    EXPECT_TRUE(tween.playing());
    EXPECT_GT(scale_of(popup), 1.0f);
    frames(1);
    EXPECT_FALSE(tween.playing());
    EXPECT_FALSE(tween.enabled());
    EXPECT_EQ(popup.transform().local_scale, glm::vec3(1.0f));
}

TEST_F(ScaleTweenTest, StandsStillWhileTheGameIsPausedUnlessOnRealTime) {
    for (bool real_time : {false, true}) {
        SCOPED_TRACE(real_time ? "real time" : "game time");
        // Set on each pass, because the pass before ended with the time scale at 1.
        engine->set_time_scale(0);
        auto& popup = make("Popup");
        popup.set_active(false);  // configured before it starts playing
        auto& tween = popup.add_component<ScaleTween>();
        tween.use_real_time = real_time;
        popup.set_active(true);

        frames(18);
        EXPECT_EQ(tween.playing(), !real_time);
        EXPECT_FLOAT_EQ(scale_of(popup), real_time ? 1.0f : 1.2f);

        engine->set_time_scale(1);
        // The game-time tween has not moved yet and needs all 18 frames; the real-time one has
        // ended and stays at 1.0.
        frames(18);
        EXPECT_FALSE(tween.playing());
        EXPECT_FLOAT_EQ(scale_of(popup), 1.0f);
    }
}

TEST_F(ScaleTweenTest, PlaysAgainFromTheStartEachTimeItIsSwitchedOn) {
    auto& popup = make("Popup");
    auto& tween = popup.add_component<ScaleTween>();
    frames(18);
    ASSERT_FALSE(tween.enabled());

    tween.set_enabled(true);
    EXPECT_TRUE(tween.playing());
    EXPECT_FLOAT_EQ(scale_of(popup), 1.2f);
    frames(9);
    // Switching the object off and on half way starts the animation over.
    popup.set_active(false);
    EXPECT_FALSE(tween.playing());
    popup.set_active(true);
    EXPECT_FLOAT_EQ(scale_of(popup), 1.2f);
    // Had it gone on from half way, it would have ended after 9 frames; still playing after 17
    // proves the restart.
    frames(17);
    EXPECT_TRUE(tween.playing());
    frames(1);
    EXPECT_FLOAT_EQ(scale_of(popup), 1.0f);
    EXPECT_FALSE(tween.enabled());
}

}  // namespace
