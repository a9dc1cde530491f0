#pragma once

#include <glm/vec3.hpp>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

// A bullet in flight: moves along `direction` at `speed` (game time), and when its path reaches
// `travelDistance` delivers "OnHit" with `hitRecord` to `target` (if any) and switches its object
// off, which gives a pooled copy back to its pool. Its path starts again when it is switched on.
class Projectile : public Component {
  public:
    float speed = 90.0f;
    float travelDistance = 0.0f;
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    Ref<GameObject> target;
    HitRecord hitRecord;
    float travelled = 0.0f;

    void on_enable() override { travelled = 0.0f; }
    void update() override;
};

}  // namespace engine::combat
