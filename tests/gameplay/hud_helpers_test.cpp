// The small helpers a level attaches to its objects, each on hand-made objects with the clock
// stepped by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "gameplay/cover_render_activator.h"
#include "gameplay/fill_health_bar.h"
#include "gameplay/random_scale.h"
#include "gameplay/remove_on_die.h"
#include "gameplay/tween_alpha.h"
#include "gameplay/ui_grenade_button_disabler.h"
#include "platform/audio/audio.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/physics/box_collider.h"
#include "platform/random/random.h"
#include "platform/render/shape.h"
#include "platform/tween/scale_tween.h"
#include "platform/ui/text.h"
#include "support/engine_fixture.h"

namespace {

using testing_support::EngineTest;

// Fixture for the fill: a silent audio backend records the clips played, and the health and the
// tween of the last fill made are kept so that the tests can watch both. A test builds its fill
// with make_fill and then steps the frames itself.
class FillTest : public EngineTest {
  protected:
    void SetUp() override { engine::audio::set_backend(audio); }
    // The backend is set through a free function and not held by the engine fixture alone, so it
    // is taken out again here and the next test does not play into this one's record.
    void TearDown() override { engine::audio::set_backend(nullptr); }

    // Returns before a frame has run, so a caller can still change the fill or the health first.
    // Each call points `health` and `tween` at the new objects; a test that loops over cases loses
    // its hold on the earlier ones and has to destroy the hero before the next call.
    kivra::FillHealthBar& make_fill(float from, float to, float total, float delay = 0.0f) {
        auto& hero = make("Player");
        health = &hero.add_component<engine::combat::CharacterHealth>();
        health->maxHealth = 200;  // room above the target
        auto& bar = make("HealthBar");
        tween = &bar.add_component<engine::tween::ScaleTween>();
        // Starts switched off, because finished() takes an enabled tween as one of its two signs
        // of the end.
        tween->set_enabled(false);
        auto& fill = hero.add_component<kivra::FillHealthBar>();
        fill.from = from;
        fill.to = to;
        fill.totalTimeSeconds = total;
        fill.startDelay = delay;
        fill.clipOnFinish = {"HealthFull"};
        fill.tweenOnFinish = tween;
        return fill;
    }
    // Needs both the tween and a played clip. The audio record carries over from one case to the
    // next, so it must be cleared between them or an old clip would count for the new fill.
    bool finished() const { return tween->enabled() && !audio->played().empty(); }

    std::shared_ptr<engine::audio::SilentAudio> audio =
        std::make_shared<engine::audio::SilentAudio>();
    engine::combat::CharacterHealth* health = nullptr;
    engine::tween::ScaleTween* tween = nullptr;
};

// From 20 to 100 over a second: 20 on the first frame, then 0.8 a step of 0.01 s of real time,
// the 100th step reaching 100; then the sound and the tween. Paused, it fills all the same.
TEST_F(FillTest, RisesFromTwentyToAHundredInOneSecondOfRealTimeEvenWhilePaused) {
    for (double scale : {1.0, 0.0}) {
        SCOPED_TRACE(scale);
        engine->set_time_scale(scale);
        make_fill(20, 100, 1);
        // The first frame only sets the starting value; the steps are counted from the next one.
        frames(1, 0.01);
        EXPECT_EQ(health->currentHealth, 20.0f);
        std::vector<float> seen;
        // The limit leaves 20 frames beyond the hundred expected, so a fill that does not end
        // fails the assertion below and does not loop for good.
        for (int i = 0; i < 120 && !finished(); ++i) {
            frames(1, 0.01);
            seen.push_back(health->currentHealth);
        }
        ASSERT_TRUE(finished());
        ASSERT_EQ(seen.size(), 100u) << "one step every 0.01 s, a hundred of them";
        // The gap is 80 over 1 s, so a frame of 0.01 s adds 80 * 0.01 = 0.8, and 20 becomes 20.8.
        EXPECT_NEAR(seen[0], 20.8f, 1e-4f);
        for (std::size_t i = 1; i < seen.size(); ++i)
            EXPECT_NEAR(seen[i] - seen[i - 1], 0.8f, 1e-3f) << i;
        EXPECT_NEAR(health->currentHealth, 100.0f, 1e-3f);
        EXPECT_EQ(audio->played().back().clip, "HealthFull");
        frames(10, 0.01);
        EXPECT_EQ(health->currentHealth, seen.back()) << "no step after the end";
        audio->clear();
        engine->destroy(health->game_object());
    }
}

// Filling to the maximum: a maximum raised by an upgrade or a boost is where the bar ends, so the
// raise is not taken away again.
TEST_F(FillTest, FillingToTheMaximumEndsAtARaisedMaximum) {
    auto& fill = make_fill(20, 100, 1);
    fill.fillToMaximum = true;
    // Changed before the first frame, while `to` still says 100. The climb is then 140 and not 80,
    // yet it must end within the same 120 frames.
    health->maxHealth = 160;
    frames(1, 0.01);
    EXPECT_EQ(health->currentHealth, 20.0f);
    for (int i = 0; i < 120 && !finished(); ++i) frames(1, 0.01);
    ASSERT_TRUE(finished());
    EXPECT_NEAR(health->currentHealth, 160.0f, 1e-3f);
}

// A fill that has nothing to add keeps the health where it was set and ends right after the
// delay: one that starts above its target, and one of no length.
TEST_F(FillTest, NothingToAddEndsRightAfterTheDelay) {
    struct Case {
        float from, to, total, health;
    };
    // In the first case the health stays at 120 and is not pulled down to 100; in the second a
    // length of zero leaves it at 20 and does not jump to 100.
    for (Case c : {Case{120, 100, 1, 120}, Case{20, 100, 0, 20}}) {
        SCOPED_TRACE(c.from);
        make_fill(c.from, c.to, c.total, /*delay=*/0.5f);
        frames(1, 0.01);
        EXPECT_EQ(health->currentHealth, c.health);
        // With the first frame this makes 46 frames, 0.46 s, just short of the 0.5 s delay; the
        // ten that follow bring it to 0.56 s.
        frames(45, 0.01);
        EXPECT_FALSE(finished()) << "waits for the delay";
        frames(10, 0.01);
        EXPECT_TRUE(finished());
        EXPECT_EQ(health->currentHealth, c.health);
        audio->clear();
        engine->destroy(health->game_object());
    }
}

TEST_F(FillTest, TheSoundPlaysWhilePausedAndThePauseStays) {
    engine->set_time_scale(0.0);
    make_fill(90, 100, 0.1f);
    frames(20, 0.01);
    EXPECT_TRUE(finished());
    // Playing the sound must not set the clock going again.
    EXPECT_EQ(engine->time_scale(), 0.0);
}

class HelperTest : public EngineTest {};

TEST_F(HelperTest, TheGrenadeButtonShowsTheCountAndGoesAtNone) {
    auto& hero = make("Hero");
    hero.set_tag("Player");
    auto& motor = hero.add_component<engine::combat::CharacterMotor>();
    struct Case {
        int grenades;
        bool shown;
    };
    // A negative count is written out as it is, "-1", and hides the button just as zero does.
    for (Case c : {Case{2, true}, Case{0, false}, Case{-1, false}}) {
        SCOPED_TRACE(c.grenades);
        motor.grenadeAmount = c.grenades;
        auto& button = make("GrenadeButton");
        auto& count = make("GrenadeCount").add_component<engine::ui::Text>();
        button.add_component<kivra::UIGrenadeButtonDisabler>().grenadesLeft = &count;
        frames(1);
        EXPECT_EQ(count.text, std::to_string(c.grenades)) << "shown in the first frame";
        EXPECT_EQ(button.active_self(), c.shown);
        if (c.shown) {
            motor.grenadeAmount = 0;  // the last one thrown
            frames(1);
            EXPECT_EQ(count.text, "0");
            EXPECT_FALSE(button.active_self());
        }
    }
}

// The pulse swings the whole difference each way around the middle: 0.2 and 0.6 give 0 to 0.8,
// once every pi/2 seconds, only while the marker is drawn.
TEST_F(HelperTest, TweenAlphaSwingsTwiceTheGapAroundTheMiddleWhileDrawn) {
    auto& marker = make("CoverMarker");
    auto& shape = marker.add_component<engine::render::Shape>();
    shape.color = {0.3f, 0.9f, 1.0f, 0.5f};
    auto& pulse = marker.add_component<kivra::TweenAlpha>();
    pulse.tweenAlphaFrom = 0.2f;
    pulse.tweenAlphaTo = 0.6f;
    float low = 1, high = 0;
    for (int i = 0; i < 200; ++i) {  // two seconds: more than one period
        frames(1, 0.01);
        low = std::min(low, shape.color.a);
        high = std::max(high, shape.color.a);
        const double t = engine->time().time;
        // The middle is (0.2 + 0.6) / 2 = 0.4 and the swing is the full gap, 0.6 - 0.2 = 0.4. The
        // phase comes from the engine's clock, and 4 radians a second give the period of pi/2,
        // about 1.57 s.
        ASSERT_NEAR(shape.color.a, 0.4 + 0.4 * std::sin(4.0 * t), 1e-4) << t;
    }
    EXPECT_NEAR(low, 0.0f, 1e-3f);
    EXPECT_NEAR(high, 0.8f, 1e-3f);
    EXPECT_EQ(shape.color.r, 0.3f);
    EXPECT_EQ(pulse.pulseRate(), 1.0f);

    shape.set_enabled(false);
    const float kept = shape.color.a;
    // These 0.2 s are 0.8 radians of the wave, enough for the alpha to move visibly if the pulse
    // still ran.
    frames(20, 0.01);
    EXPECT_EQ(shape.color.a, kept) << "not drawn, not pulsing";
}

TEST_F(HelperTest, RandomScaleDrawsEachAxisFromItsOwnRange) {
    // A fixed seed repeats the same draws on each run, which the check below that a scaled axis
    // differs from its base relies on.
    engine::Random::Seed(5);
    struct Case {
        float x, y, z;
    };
    // The last case gives only y a range, so a draw shared between the axes would show on x or z.
    for (Case c : {Case{0, 0, 0}, Case{0.2f, 0.2f, 0.2f}, Case{0, 0.5f, 0}}) {
        SCOPED_TRACE(c.y);
        auto& prop = make("Prop");
        prop.transform().local_scale = {2, 3, 4};
        auto& random = prop.add_component<kivra::RandomScale>();
        random.xRange = c.x;
        random.yRange = c.y;
        random.zRange = c.z;
        frames(1);
        const glm::vec3 s = prop.transform().local_scale;
        const glm::vec3 base{2, 3, 4}, range{c.x, c.y, c.z};
        for (int axis = 0; axis < 3; ++axis) {
            if (range[axis] == 0.0f) {
                EXPECT_EQ(s[axis], base[axis]) << axis;
            } else {
                // The range is a fraction of the object's own scale: 0.2 on a base of 2 allows 1.6
                // to 2.4, and on a base of 4 allows 3.2 to 4.8.
                EXPECT_GE(s[axis], base[axis] * (1 - range[axis])) << axis;
                EXPECT_LE(s[axis], base[axis] * (1 + range[axis])) << axis;
                EXPECT_NE(s[axis], base[axis]) << axis;
            }
        }
        frames(5);
        EXPECT_EQ(prop.transform().local_scale, s) << "drawn once";
    }
}

TEST_F(HelperTest, RemoveOnDieSwitchesTheObjectOffWhileTheCharacterIsDead) {
    auto& foe = make("Enemy");
    auto& health = foe.add_component<engine::combat::CharacterHealth>();
    auto& ring = make("Ring");
    foe.add_component<kivra::RemoveOnDie>().toRemove = &ring;
    make("Other").add_component<kivra::RemoveOnDie>();  // nothing to remove: nothing happens
    frames(3);
    EXPECT_TRUE(ring.active_self());
    health.isDead = true;
    frames(1);
    EXPECT_FALSE(ring.active_self());
    // Switched on by hand while the character is still dead, to show that the helper acts on the
    // state each frame and not once at the moment of death.
    ring.set_active(true);
    frames(1);
    EXPECT_FALSE(ring.active_self()) << "again every frame";
}

// Fixture that calls the zone's trigger methods directly, with no contact from the physics needed.
// Marker shapes start switched off, so one that is drawn was switched on by the activator.
class CoverMarkerTest : public EngineTest {
  protected:
    void SetUp() override {
        auto& hero = make("Hero");
        motor = &hero.add_component<engine::combat::CharacterMotor>();
        motor->set_enabled(false);  // the tests say when the hero is in cover
        activator = &make("Zone").add_component<kivra::CoverRenderActivator>();
        activator->motor = motor;
        frames(1);
    }
    // With `drawn` false the marker has the collider and the tag but no shape; shown() must not be
    // called on it, since it uses the shape without a null check.
    engine::physics::Collider& marker(const std::string& tag, bool drawn = true) {
        auto& o = make("Marker");
        o.set_tag(tag);
        if (drawn) o.add_component<engine::render::Shape>().set_enabled(false);
        return o.add_component<engine::physics::BoxCollider>(glm::vec3(1.0f));
    }
    static bool shown(const engine::physics::Collider& c) {
        return c.game_object().get_component<engine::render::Shape>()->enabled();
    }

    engine::combat::CharacterMotor* motor = nullptr;
    kivra::CoverRenderActivator* activator = nullptr;
};

TEST_F(CoverMarkerTest, MarkersInTheZoneAreDrawnAndThoseThatLeaveAreNot) {
    auto& a = marker("CoverActivator");
    auto& b = marker("CoverActivator");
    auto& other = marker("Untagged");
    auto& bare = marker("CoverActivator", /*drawn=*/false);
    // Only a and b are listed: `other` has a shape but the wrong tag, and `bare` has the tag but
    // no shape to draw.
    for (auto* c : {&a, &b, &other, &bare}) activator->on_trigger_enter(*c);
    EXPECT_TRUE(shown(a));
    EXPECT_TRUE(shown(b));
    EXPECT_FALSE(shown(other));
    EXPECT_EQ(activator->renderers().size(), 2u);

    // Entered twice, left once: it is listed once more and no longer drawn.
    activator->on_trigger_enter(a);
    // The second entry made the list a, b, a. Leaving takes out one a, which leaves two entries,
    // and switches the shape off although a is still listed.
    activator->on_trigger_exit(a);
    EXPECT_FALSE(shown(a));
    EXPECT_EQ(activator->renderers().size(), 2u);
    activator->on_trigger_exit(b);
    // Nothing was listed for this one, so its exit changes nothing; b's exit alone takes the list
    // from two to one.
    activator->on_trigger_exit(bare);
    EXPECT_FALSE(shown(b));
    EXPECT_EQ(activator->renderers().size(), 1u);
}

TEST_F(CoverMarkerTest, AllHideWhileTheHeroIsInCoverAndComeBackAfter) {
    auto& a = marker("CoverActivator");
    auto& b = marker("CoverActivator");
    activator->on_trigger_enter(a);
    motor->inCover = true;
    frames(1);
    EXPECT_TRUE(activator->hidden());
    EXPECT_FALSE(shown(a));
    // One that comes into reach while in cover is drawn at once and stays drawn.
    activator->on_trigger_enter(b);
    // Hiding happens when the hero takes cover and is not repeated in later frames, or b would be
    // switched off here too.
    frames(2);
    EXPECT_TRUE(shown(b));
    EXPECT_FALSE(shown(a));
    motor->inCover = false;
    // Coming out of cover draws whatever is listed, so a returns without entering the zone again.
    frames(1);
    EXPECT_FALSE(activator->hidden());
    EXPECT_TRUE(shown(a));
    EXPECT_TRUE(shown(b));
}

}  // namespace
