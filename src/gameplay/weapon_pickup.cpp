/*
 * Runs the hero's touch through a series of checks and then grants the weapon; a failed check
 * returns before the grant, leaving the pickup active.
 */
#include "gameplay/weapon_pickup.h"

#include "gameplay/pickup_rules.h"
#include "gameplay/visual_assistant.h"
#include "platform/combat/character_motor.h"

namespace kivra {

void WeaponPickup::on_collision_enter(const engine::physics::Collision& collision) {
    engine::GameObject* hero = pickup_rules::touching_player(collision);
    if (hero == nullptr) return;
    auto* motor = hero->get_component<engine::combat::CharacterMotor>();
    if (motor == nullptr) return;
    engine::combat::Gun* gun = pickup_rules::weapon_gun(*motor, weaponIndex, *this, "WeaponPickup");
    if (gun == nullptr) return;
    motor->weapons[static_cast<std::size_t>(weaponIndex)].isAvailable = true;
    pickup_rules::add_clips(*gun, clipsAmount);
    // For example, weaponIndex 2 becomes pendingWeapon 3.
    motor->pendingWeapon = weaponIndex + 1;  // the motor counts weapons from 1
    engine::audio::PlayClipAtPoint(playOnCollect, game_object().position());
    // Must follow the isAvailable change, because the assistant counts those flags. Levels without
    // an assistant skip it.
    if (VisualAssistant* assistant = VisualAssistant::instance.get())
        assistant->OpenCloseSwitchControls();
    game_object().set_active(false);
}

}  // namespace kivra
