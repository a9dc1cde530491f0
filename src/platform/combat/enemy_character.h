#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace engine::combat {

// The kit's per-character component of an enemy, which handles its death: coins thrown out from
// the scene's pool, an item left behind, the minimap marker cleared, the character leaving the
// registry, and the body removed after a death effect.
class EnemyCharacter : public Component {
  public:
    static constexpr float BodyRemovalSeconds = 3.0f;

    bool alive = true;                         // cleared once, at the first death notification
    std::vector<Ref<GameObject>> hideOnDeath;  // switched off when the body is removed
    Ref<GameObject> DroppableItem;             // a new copy is left behind at death
    int coinAmount = 5;
    Ref<GameObject> coinPrefab;     // taken from the scene's configured pool, never made here
    Ref<GameObject> deathParticle;  // likewise; without one the body stays where it fell

    EnemyCharacter();

    // The death notification ("OnDead").
    void OnDead();

    void awake() override;
    void on_destroy() override;

  private:
    friend class CharacterRegistry;
    Routine bodyRemoval();

    // The registry's links (a list threaded through the characters).
    EnemyCharacter* rollPrevious_ = nullptr;
    EnemyCharacter* rollNext_ = nullptr;
    bool registered_ = false;
};

}  // namespace engine::combat
