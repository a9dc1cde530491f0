#pragma once

#include "platform/audio/audio.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/object.h"

namespace kivra {

// Spare clips for one of the hero's weapons, whether or not the hero may use it yet; taken when
// the hero touches it (the pickup is then switched off). On an object with a Rigidbody and a
// solid collider, so that the hero's contact is reported.
class AmmoPickup : public engine::Component {
  public:
    int weaponIndex = 0;  // position in the hero's weapon list, from 0
    int clipsAmount = 1;
    // Instead of `weaponIndex`: a weapon the hero has (the weapon in hand, else the first
    // available one with a gun), so that the clips are never only for a weapon the hero cannot
    // use. The enemies' drops are made so.
    bool forHeldWeapon = false;
    engine::audio::AudioClip playOnCollect;

    void on_collision_enter(const engine::physics::Collision& collision) override;

    // The gun of the weapon in hand when it is available, else of the first available weapon
    // with a gun; null when the hero has none.
    static engine::combat::Gun* HeldOrFirstGun(engine::combat::CharacterMotor& motor);
};

}  // namespace kivra
