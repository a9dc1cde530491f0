#pragma once

#include <string>

#include "foundation/kivra_singleton.h"

namespace kivra {

// Per-level singleton that gives the hero's scene object, found by its configured name and
// cached.
class MainPlayerReference : public KivraSingleton<MainPlayerReference> {
  public:
    // Name of the hero's object in the level scenes (set by the scene).
    std::string playerObjectName;
    // Cache of the hero's object.
    engine::Ref<engine::GameObject> playerGameObject;

    // Its own creation step, in place of the base one.
    void awake() override;

    // The hero's object, or null if no active object has the configured name. After a miss the
    // lookup is made again on the next call.
    engine::GameObject* GetPlayerGameObject();
};

}  // namespace kivra
