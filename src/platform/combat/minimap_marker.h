#pragma once

#include "platform/engine/object.h"

namespace engine::combat {

// Marks a character on the minimap while its active flag is set; a dying enemy clears it.
class MinimapMarker : public Component {
  public:
    bool isActive = true;
};

}  // namespace engine::combat
