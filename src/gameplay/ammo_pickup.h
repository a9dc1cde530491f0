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
    engine::audio::AudioClip playOnCollect;

    void on_collision_enter(const engine::physics::Collision& collision) override;
};

}  // namespace kivra
