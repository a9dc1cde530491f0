#pragma once

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

// On the grenade button: shows how many grenades the hero has left and switches the button off
// once none is left.
class UIGrenadeButtonDisabler : public engine::Component {
  public:
    engine::Ref<engine::ui::Text> grenadesLeft;

    void start() override;
    void update() override;

  private:
    engine::Ref<engine::combat::CharacterMotor> character;
};

}  // namespace kivra
