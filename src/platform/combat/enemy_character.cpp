#include "platform/combat/enemy_character.h"

#include "platform/combat/character_registry.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/minimap_marker.h"
#include "platform/engine/engine.h"
#include "platform/physics/collider.h"

namespace engine::combat {

EnemyCharacter::EnemyCharacter() {
    handle_message<&EnemyCharacter::OnDead>("OnDead");
}

void EnemyCharacter::awake() {
    CharacterRegistry::Add(*this);
}

void EnemyCharacter::on_destroy() {
    CharacterRegistry::Remove(*this);
}

void EnemyCharacter::OnDead() {
    if (!alive) return;
    alive = false;
    const glm::vec3 position = game_object().position();

    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* coin = coinPrefab.get(); coin != nullptr && hooks != nullptr) {
        for (int i = 0; i < coinAmount; ++i) {
            if (GameObject* copy = hooks->GetPooledObject(*coin)) hooks->ThrowCoin(*copy, position);
        }
    }
    if (GameObject* item = DroppableItem.get()) {
        GameObject& dropped = engine().instantiate(*item);
        dropped.set_position(position);
        dropped.set_active(true);
    }
    if (auto* marker = game_object().get_component<MinimapMarker>()) marker->isActive = false;
    // The body neither blocks nor is hit from the moment of death: its colliders, and those of
    // its parts, leave the world at once.
    for (auto* collider : game_object().get_components_in_children<physics::Collider>(true))
        collider->set_enabled(false);
    CharacterRegistry::Remove(*this);
    start_routine(bodyRemoval());
}

Routine EnemyCharacter::bodyRemoval() {
    GameObject* particle = deathParticle.get();
    if (particle == nullptr) co_return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    // Without a copy of the effect the body is still removed, only without the effect.
    if (GameObject* copy = hooks != nullptr ? hooks->GetPooledObject(*particle) : nullptr) {
        copy->set_position(game_object().position());
        copy->set_active(true);
    }
    for (const auto& hidden : hideOnDeath) {
        if (GameObject* o = hidden.get()) o->set_active(false);
    }
    co_await wait_seconds(BodyRemovalSeconds);
    game_object().set_active(false);
}

}  // namespace engine::combat
