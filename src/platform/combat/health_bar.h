#pragma once

#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace engine::combat {

// The combat kit's health-bar widget: a fill value from 0 to 1 and a name label. With
// autoLoadTarget the game points it at the hero when it is created.
//
// With a target that has a health component, the fill follows that health (current / maximum)
// every frame, gliding there at `followRate` of the bar per second of real time so that a hit
// reads as a drop rather than a jump (a paused game still shows the truth). Without one the fill
// is whatever its owner sets (the loading screen's progress). After every frame the fill is
// handed to the ui image on the same object, which is what the player sees.
class HealthBar : public Component {
  public:
    float fillAmount = 1.0f;
    Ref<ui::Text> nameLabel;
    Ref<GameObject> target;
    bool autoLoadTarget = false;
    float followRate = 1.5f;  // of the whole bar per real second; 0 or less: at once

    // With autoLoadTarget, the target becomes the hero's object (if there is one).
    void awake() override;
    void update() override;
    void late_update() override;
};

}  // namespace engine::combat
