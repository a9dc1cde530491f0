/*
 * Drives a panel's open and close animation frame by frame and checks its scale and active state
 * on the way. One toggle call both opens and closes: opening switches the panel on and grows it
 * from 0 to 1, closing shrinks it and switches it off only at the end. The panel is either a
 * separate object or, when none is set, the object that carries the component.
 */
#include "platform/tween/open_close_animation.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

using engine::tween::OpenCloseAnimation;
float scale_of(const engine::GameObject& o) {
    return o.transform().local_scale.x;
}

class OpenCloseAnimationTest : public testing_support::EngineTest {
  protected:
    // Opens and closes `panel` through `animation` (0.25 s: 15 frames of 1/60 s).
    void open_and_close(OpenCloseAnimation& animation, engine::GameObject& panel);
};

void OpenCloseAnimationTest::open_and_close(OpenCloseAnimation& animation,
                                            engine::GameObject& panel) {
    // Expects a closed animation and leaves it closed, with the panel off. Stopping at frame 14 of
    // 15 shows that each direction takes its full time.
    animation.OpenCloseObjectAnimation();
    EXPECT_TRUE(animation.is_open);
    EXPECT_TRUE(panel.active_in_hierarchy());
    EXPECT_FLOAT_EQ(scale_of(panel), 0.0f);
    frames(14);
    EXPECT_GT(scale_of(panel), 0.0f);
    EXPECT_LT(scale_of(panel), 1.0f);
    frames(1);
    EXPECT_FLOAT_EQ(scale_of(panel), 1.0f);
    EXPECT_FALSE(animation.animating());

    animation.OpenCloseObjectAnimation();
    EXPECT_FALSE(animation.is_open);
    frames(14);
    EXPECT_TRUE(panel.active_in_hierarchy());  // shown while it shrinks
    EXPECT_LT(scale_of(panel), 1.0f);
    frames(1);
    EXPECT_FALSE(panel.active_self());
    EXPECT_FLOAT_EQ(scale_of(panel), 0.0f);
}

TEST_F(OpenCloseAnimationTest, OpensAndClosesOnRealTimeWhileTheGameIsPaused) {
    // Stays 0 for the whole test, so any progress has to come from real time.
    engine->set_time_scale(0);
    {
        SCOPED_TRACE("a configured panel");
        auto& menu = make("Menu");
        auto& panel = make("Panel");
        panel.set_active(false);
        auto& animation = menu.add_component<OpenCloseAnimation>();
        animation.panel = &panel;
        open_and_close(animation, panel);
        EXPECT_TRUE(menu.active_self());
    }
    {
        SCOPED_TRACE("its own object, switched off until opened");
        auto& panel = make("Settings");
        panel.set_active(false);
        auto& animation = panel.add_component<OpenCloseAnimation>();
        open_and_close(animation, panel);
    }
}

TEST_F(OpenCloseAnimationTest, ReversingHalfWayStartsFromTheScaleReached) {
    auto& panel = make("Panel");
    panel.set_active(false);
    auto& animation = panel.add_component<OpenCloseAnimation>();
    animation.OpenCloseObjectAnimation();
    // Six of the 15 frames, which leaves the scale somewhere between closed and open.
    frames(6);
    const float reached = scale_of(panel);
    ASSERT_GT(reached, 0.0f);

    animation.OpenCloseObjectAnimation();
    EXPECT_FALSE(animation.is_open);
    EXPECT_FLOAT_EQ(scale_of(panel), reached);
    // A full duration is enough to close from a partial scale too.
    frames(15);
    EXPECT_FALSE(panel.active_self());
}

TEST_F(OpenCloseAnimationTest, ADestroyedPanelOnlyFlipsTheState) {
    auto& menu = make("Menu");
    auto& panel = make("Panel");
    auto& animation = menu.add_component<OpenCloseAnimation>();
    animation.panel = &panel;
    engine->destroy(panel);
    // The first call flips the state to open and the second back to closed, with no panel left to
    // animate.
    animation.OpenCloseObjectAnimation();
    animation.OpenCloseObjectAnimation();
    frames(15);
    EXPECT_FALSE(animation.is_open);
    EXPECT_TRUE(menu.active_self());  // not mistaken for the panel
    EXPECT_FLOAT_EQ(scale_of(menu), 1.0f);
}

}  // namespace
