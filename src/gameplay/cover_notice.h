#pragma once

#include "platform/combat/character_motor.h"
#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

// On a text of the level's canvas ("NoCoverNotice"): when a press for cover finds none, it says
// why ("No cover here") for kShownSeconds of game time, then is empty again.
class CoverNotice : public engine::Component {
  public:
    static constexpr double kShownSeconds = 1.5;

    void start() override;
    void update() override;

  private:
    engine::Ref<engine::combat::CharacterMotor> hero_;
    int seen_ = 0;
    double hideAt_ = -1.0;
};

}  // namespace kivra
