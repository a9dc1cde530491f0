#include "platform/combat/character_motor.h"

#include <gtest/gtest.h>

#include "platform/combat/gun.h"
#include "support/engine_fixture.h"

namespace {

using testing_support::EngineTest;

class MotorTest : public EngineTest {
  protected:
    // Three weapons, of which 1 and 3 are available, weapon 1 in hand.
    engine::combat::CharacterMotor& motor() {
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
        int target = motor().pendingWeapon;
        motor().ApplyWeaponChange();
        return target;
    }
    engine::combat::CharacterMotor* motor_ = nullptr;
};

TEST_F(MotorTest, WeaponChangesPassOverUnavailableWeaponsAndThroughUnarmed) {
    using M = engine::combat::CharacterMotor;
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

}  // namespace
