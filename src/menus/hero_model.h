#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace kivra {

// One of the hero models under the player object. The model carries its own guns; while it is
// switched on, the player's character motor holds these guns at the same positions of its weapon
// list (the availability of each entry stays as it is).
class HeroModel : public engine::Component {
  public:
    // The model's weapon objects by list position; an empty entry leaves that position empty.
    std::vector<engine::Ref<engine::GameObject>> weapons;

    void on_enable() override;
};

}  // namespace kivra
