#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace kivra {

// On the hero's health bar (with the kit's HealthBar and the ui image it fills): the fill's
// colour tells at a glance how much is left, green when nearly full, yellow from half down and
// red under a third, and it flashes bright for a moment each time the health drops. It reads the
// bar and its target and writes only the image's colour.
class HealthBarLook : public engine::Component {
  public:
    static constexpr float kLow = 1.0f / 3.0f;  // under this share the bar is red
    static constexpr float kHalf = 0.5f;        // from here down to kLow it is yellow
    static constexpr float kFull = 0.75f;       // from here up it is green

    engine::ui::Color full{0.30f, 0.80f, 0.28f, 1.0f};
    engine::ui::Color half{0.96f, 0.78f, 0.16f, 1.0f};
    engine::ui::Color low{0.88f, 0.14f, 0.12f, 1.0f};
    float flashSeconds = 0.3f;  // real time

    // ---- State ----
    float flashLeft = 0.0f;

    // The colour of a bar filled to `fraction`, without the flash.
    engine::ui::Color color_at(float fraction) const;
    void late_update() override;

  private:
    float last_health_ = -1.0f;
};

}  // namespace kivra
