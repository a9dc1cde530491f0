#pragma once

#include "platform/engine/object.h"

namespace kivra {

// On any object: on its first frame each axis of its local scale is multiplied by a random
// factor from 1 - range to 1 + range of that axis (drawn in the order x, y, z).
class RandomScale : public engine::Component {
  public:
    float xRange = 0.2f;
    float yRange = 0.2f;
    float zRange = 0.2f;

    void start() override;
};

}  // namespace kivra
