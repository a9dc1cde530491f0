#pragma once

#include "platform/engine/object.h"

namespace kivra {

// Turns its object about its own vertical axis: slowly on its own, and with the pointer while it
// is dragged horizontally (button 0 held), the extra speed running back down after release. All
// turning is in degrees per frame.
class SpinLogic : public engine::Component {
  public:
    void update() override;

  private:
    float f_lastX = 0.0f;  // the previous held frame's horizontal movement, negated
    float f_difX = 0.5f;   // the current turning step, degrees per frame
    int i_direction = 1;   // sign of the free turning
};

}  // namespace kivra
