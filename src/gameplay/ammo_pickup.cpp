#include "gameplay/ammo_pickup.h"

#include "gameplay/pickup_rules.h"
#include "platform/combat/character_motor.h"

namespace kivra {

void AmmoPickup::on_collision_enter(const engine::physics::Collision& collision) {
    engine::GameObject* hero = pickup_rules::touching_player(collision);
    if (hero == nullptr) return;
    auto* motor = hero->get_component<engine::combat::CharacterMotor>();
    if (motor == nullptr) return;
    // The weapon at `weaponIndex`, whether or not the hero may use it yet.
    engine::combat::Gun* gun = pickup_rules::weapon_gun(*motor, weaponIndex, *this, "AmmoPickup");
    if (gun == nullptr) return;
    pickup_rules::add_clips(*gun, clipsAmount);
    engine::audio::PlayClipAtPoint(playOnCollect, game_object().position());
    game_object().set_active(false);
}

}  // namespace kivra
