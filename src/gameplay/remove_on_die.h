#pragma once

#include "platform/combat/character_health.h"
#include "platform/engine/object.h"

namespace kivra {

// On a character: once it is dead, another object (a marker, a light, a zone that belongs to
// the living character) is switched off, again every frame while it stays dead.
class RemoveOnDie : public engine::Component {
  public:
    engine::Ref<engine::GameObject> toRemove;

    void start() override;
    void update() override;

  private:
    engine::Ref<engine::combat::CharacterHealth> health;
};

}  // namespace kivra
