/*
 * Turns a contact with the hero into clips for one gun. The checks that can fail all come before
 * the clips are added, so a touch without a hero, motor or gun leaves the pickup switched on for a
 * later one.
 */
#include "gameplay/ammo_pickup.h"

#include "gameplay/pickup_rules.h"
#include "platform/combat/character_motor.h"

namespace kivra {

engine::combat::Gun* AmmoPickup::HeldOrFirstGun(engine::combat::CharacterMotor& motor) {
    // currentWeapon counts from 1: a value of 2 reads weapons[1], while 0 gives -1, fails the
    // range check and falls through to the search.
    const int held = motor.currentWeapon - 1;
    if (held >= 0 && held < static_cast<int>(motor.weapons.size())) {
        const auto& w = motor.weapons[static_cast<std::size_t>(held)];
        if (w.isAvailable && w.gun() != nullptr) return w.gun();
    }
    for (const auto& w : motor.weapons) {
        if (w.isAvailable && w.gun() != nullptr) return w.gun();
    }
    return nullptr;  // an unarmed hero leaves it lying
}

void AmmoPickup::on_collision_enter(const engine::physics::Collision& collision) {
    engine::GameObject* hero = pickup_rules::touching_player(collision);
    if (hero == nullptr) return;
    auto* motor = hero->get_component<engine::combat::CharacterMotor>();
    if (motor == nullptr) return;
    engine::combat::Gun* gun =
        forHeldWeapon ? HeldOrFirstGun(*motor)
                      : pickup_rules::weapon_gun(*motor, weaponIndex, *this, "AmmoPickup");
    if (gun == nullptr) return;
    pickup_rules::add_clips(*gun, clipsAmount);
    engine::audio::PlayClipAtPoint(playOnCollect, game_object().position());
    game_object().set_active(false);
}

}  // namespace kivra
