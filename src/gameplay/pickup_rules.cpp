/*
 * Helpers for pickups: recognising the hero in a contact, finding the gun a pickup refers to, and
 * adding clips without overflow.
 */
#include "gameplay/pickup_rules.h"

#include <limits>
#include <string>

#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/log.h"

namespace kivra::pickup_rules {

engine::GameObject* touching_player(const engine::physics::Collision& collision) {
    engine::GameObject* other = collision.game_object();
    return other != nullptr && other->compare_tag("Player") ? other : nullptr;
}

engine::combat::Gun* weapon_gun(engine::combat::CharacterMotor& motor, int weaponIndex,
                                const engine::Component& pickup, std::string_view kind) {
    // Signed, so that comparing it with a negative index does not turn the index into a huge
    // unsigned number.
    const auto count = static_cast<long long>(motor.weapons.size());
    engine::combat::Gun* gun = weaponIndex >= 0 && weaponIndex < count
                                   ? motor.weapons[static_cast<std::size_t>(weaponIndex)].gun()
                                   : nullptr;
    if (gun == nullptr) {
        engine::log().error(std::string(kind) + " on '" + pickup.game_object().name() +
                            "': weaponIndex " + std::to_string(weaponIndex) +
                            " is not a weapon with a gun in the hero's list of " +
                            std::to_string(count) + "; the pickup stays");
    }
    return gun;
}

void add_clips(engine::combat::Gun& gun, int clips) {
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    // Checked by subtraction before adding, because signed overflow is undefined. With spareClips
    // at kMax - 2 and 5 clips, kMax - 2 exceeds kMax - 5, so the count stops at kMax. The negative
    // branch mirrors this at kMin.
    if (clips > 0 && gun.spareClips > kMax - clips) {
        gun.spareClips = kMax;
    } else if (clips < 0 && gun.spareClips < kMin - clips) {
        gun.spareClips = kMin;
    } else {
        gun.spareClips += clips;
    }
}

}  // namespace kivra::pickup_rules
