#pragma once

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace engine::combat {

// The combat kit's health-bar widget: a fill value from 0 to 1 and a name label. With
// autoLoadTarget the game points it at the hero when it is created.
class HealthBar : public Component {
  public:
    float fillAmount = 1.0f;
    Ref<ui::Text> nameLabel;
    Ref<GameObject> target;
    bool autoLoadTarget = false;

    // With autoLoadTarget, the target becomes the hero's object (if there is one).
    void awake() override;
};

}  // namespace engine::combat
