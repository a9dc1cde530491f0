#pragma once

#include "platform/engine/object.h"

namespace engine::combat {

// The combat kit's third-person camera, on the main camera object. The game switches its
// crosshair on and off while menus are up.
class ThirdPersonCamera : public Component {
  public:
    bool crosshairEnabled = true;
};

}  // namespace engine::combat
