/*
 * Finds the hero's object by name and caches it, searching again whenever the cached reference is
 * empty or its object destroyed.
 */
#include "foundation/main_player_reference.h"

namespace kivra {

void MainPlayerReference::awake() {
    // A reference that is already set wins over the name.
    if (playerGameObject.get() == nullptr) playerGameObject = engine().find(playerObjectName);
}

engine::GameObject* MainPlayerReference::GetPlayerGameObject() {
    if (engine::GameObject* live = playerGameObject.get()) return live;
    playerGameObject = engine().find(playerObjectName);
    return playerGameObject.get();
}

}  // namespace kivra
