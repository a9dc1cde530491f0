#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine {
class Engine;
}

namespace engine::combat {

// A thrown grenade: a small rigid body that bounces about and, after its fuse (game time),
// explodes: every character within `radius` that is not on the thrower's side takes damage
// falling off with distance (as "OnHit"), and bodies nearby are pushed by the explosion force.
// It sends "OnExplode" to itself (for its effects), then is destroyed.
class Grenade : public Component {
  public:
    float fuse = 2.0f;
    float radius = 5.0f;
    float damage = 90.0f;
    float force = 700.0f;
    Ref<GameObject> thrower;
    bool exploded = false;

    // A grenade at `position`: a copy of `prefab`, or a plain one when that is empty.
    static GameObject& Spawn(Engine& engine, GameObject* prefab, const glm::vec3& position,
                             GameObject& thrower);

    void on_enable() override;
    void update() override;
    void Explode();

  private:
    double explodesAt_ = 0.0;
};

}  // namespace engine::combat
