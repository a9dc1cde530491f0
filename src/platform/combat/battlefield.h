#pragma once

#include <glm/vec3.hpp>
#include <vector>

#include "platform/engine/object.h"
#include "platform/nav/nav_grid.h"

namespace engine::combat {

// What the enemies know of their level: the walkable grid for their paths and the cover points
// (a free place beside a cover, and the way from it to the cover), which each enemy reserves
// while it goes to one or holds it.
class Battlefield : public Component {
  public:
    struct CoverPoint {
        glm::vec3 position{0.0f};
        glm::vec3 towards{0.0f};  // unit, from the point to its cover
        Ref<GameObject> cover;
        Ref<GameObject> takenBy;
    };

    nav::NavGrid grid;
    std::vector<CoverPoint> coverPoints;

    // What the level's enemies share: the one flanking the hero, the one pushing him, the enemy grenade in flight and
    // when the last was thrown, and the cover the hero keeps and since when.
    Ref<GameObject> flanker;
    // The one who walks up to a hero low on health, while he is.
    Ref<GameObject> pusher;
    Ref<GameObject> enemyGrenade;
    double lastEnemyGrenade = -1e9;
    Ref<GameObject> heroCover;
    double heroCoverSince = 0.0;

    // The level's battlefield (the first one active in the scene), or null.
    static Battlefield* current(Engine& engine);

    void awake() override;
    void on_destroy() override;
};

}  // namespace engine::combat
