#pragma once

#include "platform/physics/collider.h"

namespace engine::physics {

// An upright capsule (along the object's local Y axis) of `radius` and total `height` (from the
// bottom of the lower cap to the top of the upper one), centred on `center`. A height below twice
// the radius makes a sphere.
class CapsuleCollider final : public Collider {
  public:
    CapsuleCollider() = default;
    CapsuleCollider(float radius, float height) {
        set_radius(radius);
        set_height(height);
    }

    float radius() const noexcept { return radius_; }
    void set_radius(float radius);
    float height() const noexcept { return height_; }
    void set_height(float height);

  protected:
    btCollisionShape* make_shape(const glm::vec3& scale) const override;
    bool reshape(btCollisionShape& shape, const glm::vec3& scale) const override;

  private:
    float radius_ = 0.5f;
    float height_ = 2.0f;
};

}  // namespace engine::physics
