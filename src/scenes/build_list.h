#pragma once

#include "platform/engine/scene.h"

namespace kivra::scenes {

// The game's build list: "MainMenu" at build index 0, "Level1" to "Level5" at 1 to 5 and
// "LoadingScene" at 6. Level n holds n + 2 enemies; tests may ask for another number.
// The game's scenes. `enemies_per_level` limits the enemies each level builds (all when
// negative); `extra_build_steps` adds that many empty building steps to each level, for tests of
// loads that take many frames.
engine::BuildList make_build_list(int enemies_per_level = -1, int extra_build_steps = 0);

}  // namespace kivra::scenes
