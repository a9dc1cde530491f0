#pragma once

#include <string_view>

#include "platform/engine/object.h"
#include "platform/physics/collision.h"

namespace engine::combat {
class CharacterMotor;
class Gun;
}  // namespace engine::combat

namespace kivra::pickup_rules {

// The hero's object behind a contact, or null when the other side is not tagged "Player".
engine::GameObject* touching_player(const engine::physics::Collision& collision);

// The gun of the weapon at `weaponIndex` of the motor's list. A position outside the list (or a
// weapon without a gun) is a configuration fault: it logs an error naming the pickup and gives
// null, so the pickup stays as it is.
engine::combat::Gun* weapon_gun(engine::combat::CharacterMotor& motor, int weaponIndex,
                                const engine::Component& pickup, std::string_view kind);

// `clips` more spare clips, stopping at the largest count rather than wrapping round.
void add_clips(engine::combat::Gun& gun, int clips);

}  // namespace kivra::pickup_rules
