#pragma once

#include "platform/combat/kit_hooks.h"

namespace kivra {

// Installs the game's behaviour inside the combat kit: the hero's lethal hit goes to the gameplay
// menu's death menu, and an enemy's first death is reported as "EnemyKilled".
void InstallCombatKitAdditions();

// The game's side of the kit in a level (one per level scene): the kit's pool requests go to the
// scene's ObjectPooler, thrown coins get their start position, and the hero is the main-player
// reference's object.
class CombatKitAdditions : public engine::combat::CombatKitHooks {
  public:
    engine::GameObject* GetPooledObject(engine::GameObject& original) override;
    void CreateObjectPool(engine::GameObject& original, int amount, bool shouldResize) override;
    void ReturnToPoolTimed(engine::GameObject& copy, float seconds) override;
    void ThrowCoin(engine::GameObject& coin, const glm::vec3& position) override;
    engine::GameObject* MainPlayer() override;
    // To the level's hit feedback (tracers, impacts, hit markers, the hero's hurt arrow).
    void ShotLanded(const engine::combat::ShotNotice& shot) override;
};

}  // namespace kivra
