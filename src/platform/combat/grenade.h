#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine {
class Engine;
}

namespace engine::combat {

// A thrown grenade: a small rigid body that bounces about and, after its fuse (game time),
// explodes: every character within `radius` that is not on the thrower's side takes damage (as
// "OnHit") that falls linearly to nothing at the edge of the radius, times the share of the
// character's points (head, chest, centre) that a ray from the blast reaches past walls and
// covers; bodies nearby are pushed by the explosion force. It sends "OnExplode" to itself (for
// its effects), then is destroyed, and with it its warning on the ground, if it shows one.
class Grenade : public Component {
  public:
    float fuse = 2.0f;
    float radius = 5.0f;
    float damage = 90.0f;
    float force = 700.0f;
    Ref<GameObject> thrower;
    bool exploded = false;
    Ref<GameObject> warning;  // the mark where it will land, when it shows one

    // A grenade at `position`: a copy of `prefab`, or a plain one when that is empty.
    static GameObject& Spawn(Engine& engine, GameObject* prefab, const glm::vec3& position,
                             GameObject& thrower);

    void on_enable() override;
    void update() override;
    void on_destroy() override;
    void Explode();
    // Marks `where` on the ground ("GrenadeWarning"), until the explosion.
    void ShowWarning(const glm::vec3& where);
    // The share (0 to 1) of `target`'s points that the blast at `center` reaches.
    float Exposure(const glm::vec3& center, GameObject& target) const;

  private:
    double explodesAt_ = 0.0;
};

}  // namespace engine::combat
