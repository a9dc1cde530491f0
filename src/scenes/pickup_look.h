#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"
#include "platform/render/lighting.h"
#include "platform/render/shape.h"

namespace kivra::scenes {

// On the drawn part of a pickup or coin (its "Look" child): turns it about its vertical axis at
// `degreesPerSecond` and lifts it up and down by `bob` metres every `bobSeconds` over where it
// rests, and makes its `glow` (a faint disc under it) breathe, so that it draws the eye. It moves
// drawn parts only, when the window draws: the pickup's own object, which the game moves and
// collects, stays as it is.
class PickupShow : public engine::render::Poser {
  public:
    float degreesPerSecond = 90.0f;
    float bob = 0.06f;
    float bobSeconds = 1.6f;
    engine::Ref<engine::render::Shape> glow;
    float glowAlpha = 0.35f;  // at its brightest

    void pose(double now) override;

  private:
    bool placed_ = false;
    glm::vec3 rest_{0.0f};
};

}  // namespace kivra::scenes
