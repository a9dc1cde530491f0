#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

// Which part of a character a hit struck: its body (the character's own collider) or its head
// (a HitBox part on the head's object).
enum class HitZone { Body, Head };

// What a shot or pellet delivers with "OnHit" to the object it hits. A hit on a part of a
// character (a HitBox) is delivered to the character's object, with the part's zone and its
// damage already multiplied.
struct HitRecord {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    float damage = 0.0f;
    Ref<GameObject> attacker;
    HitZone zone = HitZone::Body;
};

}  // namespace engine::combat
