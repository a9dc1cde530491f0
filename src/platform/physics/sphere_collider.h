#pragma once

#include "platform/physics/collider.h"

namespace engine::physics {

// A sphere of `radius` around `center`; a non-uniform scale uses its largest component.
class SphereCollider final : public Collider {
  public:
    SphereCollider() = default;
    explicit SphereCollider(float radius) { set_radius(radius); }

    float radius() const noexcept { return radius_; }
    void set_radius(float radius);

  protected:
    btCollisionShape* make_shape(const glm::vec3& scale) const override;

  private:
    float radius_ = 0.5f;
};

}  // namespace engine::physics
