#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace kivra {

// A coin: put at startPosition every time it is switched on (a dying enemy writes it just before
// switching its coin copies on). Collection by the hero comes with the pickups.
class CoinCollect : public engine::Component {
  public:
    glm::vec3 startPosition{0.0f};

    void on_enable() override { game_object().set_position(startPosition); }
};

}  // namespace kivra
