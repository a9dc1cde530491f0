#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

// What a shot or pellet delivers with "OnHit" to the object it hits.
struct HitRecord {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float damage = 0.0f;
    Ref<GameObject> attacker;
    bool head = false;  // the shot struck the target's head (where the gun can tell)
};

}  // namespace engine::combat
