#pragma once

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"

namespace engine::combat {

// Shows the health of the enemy the hero is fighting, as a fill from 0 to 1. With autoLoadMotor it
// takes the hero's motor when it is created; otherwise the configured motor stays.
class EnemyHealthDisplay : public Component {
  public:
    Ref<CharacterMotor> motor;
    bool autoLoadMotor = false;
    Ref<CharacterHealth> target;  // the enemy shown; none hides the display
    float fillAmount = 0.0f;
    bool visible = false;

    void awake() override;
    void update() override;
};

}  // namespace engine::combat
