#pragma once

#include <functional>
#include <memory>

#include "platform/engine/object.h"
#include "platform/engine/scene.h"
#include "scenes/level_map.h"

namespace kivra::scenes {

// Adds the building steps of a level's playing field to `build`: the ground, walls and covers
// with their colliders, the battlefield (walkable grid and cover points), the pooled templates
// with the scene's object pool, the hero with its weapons, and the enemies in reading order
// (the first `enemy_limit` of them, or all when it is negative).
// `hero_ready` is called with the hero once it is made, for the scene's other parts to wire to it.
void add_arena_steps(engine::SceneBuild& build, std::shared_ptr<const LevelMap> map,
                     int enemy_limit, std::function<void(engine::GameObject&)> hero_ready = {});

}  // namespace kivra::scenes
