#pragma once

#include "platform/audio/audio.h"
#include "platform/engine/object.h"

namespace kivra {

// Health for a hurt hero, up to the hero's maximum; taken (switched off) only when the hero
// touches it below full health, so a hero at full health leaves it for later. On an object with
// a Rigidbody and a solid collider.
class HealthPickup : public engine::Component {
  public:
    float healthIncrease = 25.0f;
    engine::audio::AudioClip playOnCollect;

    void on_collision_enter(const engine::physics::Collision& collision) override;
};

}  // namespace kivra
