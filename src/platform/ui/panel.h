#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::ui {

// A backdrop drawn behind its children over its object's rectangle. It is shown and hidden
// through its object's active switch. While it is shown it takes the pointer over its rectangle:
// the controls under it do not answer, only those drawn over it (its children) do.
class Panel : public engine::Component {
  public:
    Color color{0, 0, 0, 0.6f};
    bool blocks_pointer = true;
};

}  // namespace engine::ui
