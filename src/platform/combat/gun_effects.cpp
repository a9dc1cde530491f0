#include "platform/combat/gun_effects.h"

#include "platform/combat/kit_hooks.h"

namespace engine::combat {

GunEffects::GunEffects() {
    handle_message<&GunEffects::OnFire>("OnFire");
}

void GunEffects::OnFire(float delay) {
    (void)delay;
    const GameObject* drawn = muzzle.get();
    if (drawn == nullptr || !drawn->active_in_hierarchy()) {
        SpawnPooled(effect.get(), PoolAmount, game_object().position(), effectDuration);
        return;
    }
    const glm::mat4 at = drawn->world_matrix();
    SpawnPooled(effect.get(), PoolAmount, glm::vec3(at * glm::vec4(muzzleOffset, 1.0f)),
                glm::vec3(at[2]), effectDuration);
}

}  // namespace engine::combat
