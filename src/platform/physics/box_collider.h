#pragma once

#include <glm/vec3.hpp>

#include "platform/physics/collider.h"

namespace engine::physics {

// A box of `size` (full edge lengths along the object's local axes), centred on `center`.
class BoxCollider final : public Collider {
  public:
    BoxCollider() = default;
    explicit BoxCollider(const glm::vec3& size) { set_size(size); }

    const glm::vec3& size() const noexcept { return size_; }
    // Every edge must be positive.
    void set_size(const glm::vec3& size);

  protected:
    btCollisionShape* make_shape(const glm::vec3& scale) const override;

  private:
    glm::vec3 size_{1.0f};
};

}  // namespace engine::physics
