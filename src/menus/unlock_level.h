#pragma once

#include "platform/engine/object.h"

namespace kivra {

// Hides the lock overlay of every level the player has unlocked.
class UnlockLevel : public engine::Component {
  public:
    engine::Ref<engine::GameObject> levelLock2, levelLock3, levelLock4, levelLock5;
    void start() override;
};

}  // namespace kivra
