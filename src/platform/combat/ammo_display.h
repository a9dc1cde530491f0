#pragma once

#include <string>

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"

namespace engine::combat {

// Shows the ammunition of the weapon in the hero's hand as "12 | 2 clips": the rounds in the
// clip, then the spare clips ("1 clip", "no clips"); empty while unarmed. While the weapon
// reloads, `reloadBar` (an image, optional) shows how far the reload has come; it is hidden
// otherwise. With autoLoadMotor it takes the hero's motor when it is created; otherwise the
// configured motor stays.
class AmmoDisplay : public Component {
  public:
    Ref<CharacterMotor> motor;
    bool autoLoadMotor = false;
    Ref<ui::Text> label;
    Ref<ui::Image> reloadBar;

    void awake() override;
    void update() override;
};

// The panel's text for `load` rounds in the clip and `spareClips` spare clips.
std::string AmmoText(int load, int spareClips);

}  // namespace engine::combat
