#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/ref.h"
#include "platform/physics/collider.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

namespace engine::physics {

// What on_collision_enter receives, as seen from the receiving object.
struct Collision {
    Ref<Collider> collider;    // the other collider
    Ref<Rigidbody> rigidbody;  // the body the other collider is part of, if any
    glm::vec3 point{0.0f};     // the deepest contact point, in world space
    glm::vec3 normal{0.0f};    // unit, from the other collider towards the receiver
    // The receiver's velocity minus the other's, at the start of the step they met in.
    glm::vec3 relative_velocity{0.0f};

    GameObject* game_object() const { return collider ? &collider->game_object() : nullptr; }
};

// The nearest hit of a ray.
struct RaycastHit {
    Ref<Collider> collider;
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f};  // unit, facing the ray's origin side
    float distance = 0.0f;   // from the ray's origin

    Rigidbody* rigidbody() const { return collider ? collider->attached_rigidbody() : nullptr; }
    GameObject* game_object() const { return collider ? &collider->game_object() : nullptr; }
};

// The first hit of a shape swept along a straight path.
struct SweepHit {
    Ref<Collider> collider;
    glm::vec3 point{0.0f};     // where the shape touches the collider
    glm::vec3 normal{0.0f};    // unit, facing against the motion
    float distance = 0.0f;     // how far the shape travels before it touches
    float fraction = 0.0f;     // the same as a share of the whole path
    glm::vec3 position{0.0f};  // the shape's centre when it touches

    GameObject* game_object() const { return collider ? &collider->game_object() : nullptr; }
};

// Which colliders a query sees.
struct QueryFilter {
    LayerMask layers = kAllLayers;
    // This object and its descendants are not seen (a character's own colliders).
    const GameObject* ignore = nullptr;
};

}  // namespace engine::physics
