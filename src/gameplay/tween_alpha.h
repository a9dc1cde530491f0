#pragma once

#include "platform/engine/object.h"
#include "platform/render/shape.h"

namespace kivra {

// On a cover marker: while the marker is drawn, its colour's alpha pulses around
// tweenAlphaFrom + (tweenAlphaTo - tweenAlphaFrom) / 2 with an amplitude of the whole difference
// (from - d/2 to from + 3d/2), once every pi/2 seconds of game time, all markers in step.
class TweenAlpha : public engine::Component {
  public:
    float tweenAlphaFrom = 0.0f;
    float tweenAlphaTo = 0.0f;

    void start() override;
    void on_enable() override;
    void update() override;

    float pulseRate() const { return startValue; }

  private:
    // The marker's shape; its colour is this marker's own material, so each marker pulses its
    // own copy.
    engine::Ref<engine::render::Shape> coverRender;
    float startValue = 0.0f;
};

}  // namespace kivra
