#pragma once

#include "platform/physics/collider.h"

namespace engine::physics {

// An infinite plane through the object's position (plus `center`), facing the object's local up
// (+Y); everything below it is solid. It is never part of a rigid body.
class PlaneCollider final : public Collider {
  protected:
    btCollisionShape* make_shape(const glm::vec3& scale) const override;
    bool can_join_body() const override { return false; }
};

}  // namespace engine::physics
