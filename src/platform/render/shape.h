#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::render {

enum class ShapeKind { Box, Sphere, Capsule, Plane };

// A solid shape the renderer draws at its object's placement, centred on it. `size` is its extent
// along the object's x, y and z axes before the object's scale; a capsule stands along y, a plane
// lies flat in x and z. Nothing here draws: it is what the renderer reads.
class Shape : public engine::Component {
  public:
    ShapeKind kind = ShapeKind::Box;
    engine::ui::Color color;
    glm::vec3 size{1.0f};
    bool visible = true;
};

}  // namespace engine::render
