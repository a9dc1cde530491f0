#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::tween {

// Animates its object's scale from `from` to `to` in a straight line over `duration` seconds,
// each time the component is switched on. At the end it sets `to` and switches itself off, so
// switching it on again plays it again. It runs on game time, so it stands still while the game
// is paused, unless use_real_time is set.
class ScaleTween : public engine::Component {
  public:
    glm::vec3 from{1.2f};
    glm::vec3 to{1.0f};
    float duration = 0.3f;
    bool use_real_time = false;  // read when the animation starts

    // True from the moment it is switched on until it ends or is switched off.
    bool playing() const noexcept { return playing_; }

    void on_enable() override;
    void update() override;
    void on_disable() override;

  private:
    double now() const;

    double started_at_ = 0;
    bool real_time_ = false;
    bool playing_ = false;
};

}  // namespace engine::tween
