#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::ui {

// A backdrop drawn behind its children over its object's rectangle. It is shown and hidden
// through its object's active switch.
class Panel : public engine::Component {
  public:
    Color color{0, 0, 0, 0.6f};
};

}  // namespace engine::ui
