#pragma once

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace engine::combat {

// Shows the ammunition of the weapon in the hero's hand as "load / spare clips" (empty while
// unarmed). With autoLoadMotor it takes the hero's motor when it is created; otherwise the
// configured motor stays.
class AmmoDisplay : public Component {
  public:
    Ref<CharacterMotor> motor;
    bool autoLoadMotor = false;
    Ref<ui::Text> label;

    void awake() override;
    void update() override;
};

}  // namespace engine::combat
