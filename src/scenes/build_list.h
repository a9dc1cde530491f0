#pragma once

#include "platform/engine/scene.h"

namespace kivra::scenes {

// The game's build list: build index -> scene name -> the function that builds it.
engine::BuildList make_build_list();

}  // namespace kivra::scenes
