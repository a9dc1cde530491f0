#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::render {

// The view the 3D pass draws from: the object's placement (it looks along its own +z, y up).
// The renderer uses the first active, enabled camera in creation order; a scene without one
// shows only its ui over the background colour. A ThirdPersonCamera on the same object sets the
// field of view (its current one, narrower while aiming) and its crosshair switch.
class Camera : public engine::Component {
  public:
    float field_of_view = 60.0f;  // vertical, in degrees
    float near_plane = 0.1f;
    float far_plane = 400.0f;
    engine::ui::Color background{0.46f, 0.62f, 0.80f, 1.0f};
};

}  // namespace engine::render
