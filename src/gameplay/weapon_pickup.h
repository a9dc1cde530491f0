#pragma once

#include "platform/audio/audio.h"
#include "platform/engine/object.h"

namespace kivra {

// A weapon for the hero: makes the weapon at weaponIndex available, gives it spare clips and
// switches to it; the level's weapon-switch controls are then shown or hidden for the new count
// of weapons. Taken when the hero touches it (switched off). On an object with a Rigidbody and a
// solid collider.
class WeaponPickup : public engine::Component {
  public:
    int weaponIndex = 0;  // position in the hero's weapon list, from 0
    int clipsAmount = 1;
    engine::audio::AudioClip playOnCollect;

    void on_collision_enter(const engine::physics::Collision& collision) override;
};

}  // namespace kivra
