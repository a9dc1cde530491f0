#pragma once

#include "platform/engine/object.h"

namespace engine::combat {

// A gun's muzzle flash: on every "OnFire" of its object, a pooled copy of `effect` at the gun
// (a pool of 5 is made when there is none), given back after `effectDuration` of game time.
// With a `muzzle` (the drawn gun, its +z out of the barrel) the copy shows at `muzzleOffset` on
// it (the barrel's tip), turned along it.
class GunEffects : public Component {
  public:
    static constexpr int PoolAmount = 5;

    Ref<GameObject> effect;
    Ref<GameObject> muzzle;
    glm::vec3 muzzleOffset{0.0f};
    float effectDuration = 0.08f;

    GunEffects();
    void OnFire(float delay);
};

}  // namespace engine::combat
