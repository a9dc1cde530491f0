/*
 * Checks how a character's motor changes weapons and throws grenades, and that the hero's controls
 * have no effect while play is stopped. A weapon change takes two steps: a request picks
 * pendingWeapon, then ApplyWeaponChange puts it in hand. Weapon numbers start at 1 and 0 means
 * unarmed, so weapon n is entry n - 1 of the list.
 */
#include "platform/combat/character_motor.h"

#include <gtest/gtest.h>

#include "platform/combat/character_health.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "support/engine_fixture.h"

namespace {

using testing_support::EngineTest;

class MotorTest : public EngineTest {
  protected:
    // Three weapons, of which 1 and 3 are available, weapon 1 in hand.
    engine::combat::CharacterMotor& motor() {
        // Built on first use and then kept; setting motor_ to null makes the next call build a new
        // hero.
        if (motor_ == nullptr) {
            auto& hero = make("Hero");
            motor_ = &hero.add_component<engine::combat::CharacterMotor>();
            for (int i = 1; i <= 3; ++i) {
                auto& weapon = engine->create_object("Weapon" + std::to_string(i), &hero);
                weapon.add_component<engine::combat::Gun>();
                motor_->weapons.push_back({&weapon, i != 2});
            }
            motor_->currentWeapon = 1;
        }
        return *motor_;
    }
    int change(void (engine::combat::CharacterMotor::*control)()) {
        (motor().*control)();
        // The target is read before it is applied; applying it makes the next call start from that
        // weapon.
        int target = motor().pendingWeapon;
        motor().ApplyWeaponChange();
        return target;
    }
    engine::combat::CharacterMotor* motor_ = nullptr;
};

TEST_F(MotorTest, WeaponChangesPassOverUnavailableWeaponsAndThroughUnarmed) {
    using M = engine::combat::CharacterMotor;
    // PreviousWeapon counts upwards and NextWeapon downwards through 0 to 3, passing over weapon
    // 2. From 1, previous skips 2 and gives 3, then runs off the end to 0; next wraps from 0 to 3,
    // skips to 1 and ends at 0.
    EXPECT_EQ(change(&M::PreviousWeapon), 3);
    EXPECT_EQ(change(&M::PreviousWeapon), 0);
    EXPECT_EQ(change(&M::NextWeapon), 3);
    EXPECT_EQ(change(&M::NextWeapon), 1);
    EXPECT_EQ(change(&M::NextWeapon), 0);
    // Only the weapon in hand is switched on.
    change(&M::PreviousWeapon);
    EXPECT_EQ(motor().currentWeapon, 1);
    EXPECT_TRUE(engine->find("Weapon1"));
    EXPECT_FALSE(engine->find("Weapon3"));
}

TEST_F(MotorTest, RequestsBeyondTheListGiveUnarmed) {
    motor().RequestWeaponChange(0, 1);
    EXPECT_EQ(motor().pendingWeapon, 0);
    motor().RequestWeaponChange(4, 1);
    EXPECT_EQ(motor().pendingWeapon, 0);
    // Weapon 2 is unavailable, so the search goes on in the given direction, -1, and settles on 1.
    motor().RequestWeaponChange(2, -1);
    EXPECT_EQ(motor().pendingWeapon, 1);
}

TEST_F(MotorTest, EachGrenadeThrowTakesOneAndNoneIsThrownWithoutOne) {
    motor().grenadeAmount = 1;
    EXPECT_NE(motor().ThrowGrenade(), nullptr);
    EXPECT_EQ(motor().ThrowGrenade(), nullptr);
    EXPECT_EQ(motor().grenadeAmount, 0);
    motor().grenadeAmount = -2;  // however it got there, it stays where it is
    EXPECT_EQ(motor().ThrowGrenade(), nullptr);
    EXPECT_EQ(motor().grenadeAmount, -2);
}

// Whatever front end writes the hero's controls (the window's keys, mouse and touches, the
// sim, the bot), nothing of it reaches the hero while time stands still or the hero is dead:
// held controls are let go and presses dropped.
TEST_F(MotorTest, TheHerosControlsChangeNothingWhilePlayStops) {
    struct Case {
        const char* how;
        bool paused;
        bool dead;
    };
    for (const Case c : {Case{"paused", true, false}, Case{"dead", false, true}}) {
        SCOPED_TRACE(c.how);
        // Each case needs a fresh hero, since the one before was destroyed at the end of its
        // round.
        motor_ = nullptr;
        auto& m = motor();
        auto& hero = m.game_object();
        auto& controls = hero.add_component<engine::combat::HeroControls>();
        auto& health = hero.add_component<engine::combat::CharacterHealth>();
        health.isMainPlayer = true;
        frames(1);
        const glm::vec3 at = hero.position();
        const int load = m.CurrentGun()->currentLoad;
        engine->set_time_scale(c.paused ? 0.0 : 1.0);
        // Sent directly, because a lethal Damage call on the hero would not set its dead flag.
        if (c.dead) health.SendDeadMessage();
        for (int i = 0; i < 30; ++i) {
            // The input is written anew before each frame, as a front end would do, because the
            // controls are cleared while play is stopped.
            engine::combat::HeroInput& in = controls.input;
            in.move = {0.0f, 1.0f};
            in.fire = in.aim = true;
            in.reload = in.grenade = in.next_weapon = in.cover = true;
            frames(1);
        }
        EXPECT_EQ(hero.position(), at);
        EXPECT_EQ(m.currentWeapon, 1);
        EXPECT_EQ(m.grenadeAmount, 3);
        EXPECT_EQ(m.CurrentGun()->currentLoad, load);
        EXPECT_FALSE(m.CurrentGun()->isReloading);
        EXPECT_FALSE(m.CurrentGun()->triggerHeld);
        EXPECT_FALSE(m.isAiming);
        EXPECT_EQ(controls.input.move, glm::vec2(0.0f)) << "held controls show at rest";
        EXPECT_FALSE(controls.input.fire);
        // Put back to normal so that the next case's set-up frame runs with time moving.
        engine->set_time_scale(1.0);
        engine->destroy(hero);
        frames(1);
    }
}

}  // namespace
