#pragma once

#include "platform/engine/scene.h"

namespace kivra::scenes {

// The game's build list: "MainMenu" at build index 0, "Level1" to "Level5" at 1 to 5 and
// "LoadingScene" at 6. Level n holds n + 2 enemies; tests may ask for another number.
engine::BuildList make_build_list(int enemies_per_level = -1);

}  // namespace kivra::scenes
