#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::render {

enum class ShapeKind { Box, Sphere, Capsule, Plane };

// A procedural detail the shader draws on a shape's face, in world metres: floor tiles, wall
// courses, cover planks. Plain has none.
enum class Surface { Plain, Tiles, Courses, Planks };

// A solid shape the renderer draws at its object's placement, centred on it. `size` is its extent
// along the object's x, y and z axes before the object's scale; a capsule stands along y, a plane
// lies flat in x and z. Nothing here draws: it is what the renderer reads.
class Shape : public engine::Component {
  public:
    ShapeKind kind = ShapeKind::Box;
    engine::ui::Color color;
    glm::vec3 size{1.0f};
    bool visible = true;
    Surface surface = Surface::Plain;
    // Drawn with a fine screen-door pattern (half of it left out) where it lies near the middle
    // of the view: the hero between the camera and the crosshair.
    bool clear_at_crosshair = false;
    // Casts a shadow from the sun (effects and markers do not).
    bool casts_shadow = true;
};

}  // namespace engine::render
