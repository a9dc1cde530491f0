#pragma once

#include <vector>

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"

namespace engine::combat {

class EnemyCharacter;

// Shows the health of the enemy the hero is fighting, as a fill from 0 to 1. With autoLoadMotor it
// takes the hero's motor when it is created; otherwise the configured motor stays.
class EnemyHealthDisplay : public Component {
  public:
    Ref<CharacterMotor> motor;
    bool autoLoadMotor = false;
    // The enemy shown; none hides the display. With a motor, it is the living enemy nearest to
    // what the motor aims at (within `pickRadius`), and none while no living enemy is in the
    // sights: the display is about the enemy aimed at, not the last one fought.
    Ref<CharacterHealth> target;
    float pickRadius = 1.5f;
    float fillAmount = 0.0f;
    bool visible = false;
    // A ui image on the same object shows the same fill, and only while the display is visible.

    void awake() override;
    void update() override;

  private:
    std::vector<EnemyCharacter*> candidates_;  // kept between frames: a frame allocates nothing
};

}  // namespace engine::combat
