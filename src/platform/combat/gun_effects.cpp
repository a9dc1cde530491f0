/*
 * Answers the gun's "OnFire" with a pooled flash at its position; a shot withheld at a friend
 * shows none.
 */
#include "platform/combat/gun_effects.h"

#include "platform/combat/kit_hooks.h"

namespace engine::combat {

GunEffects::GunEffects() {
    handle_message<&GunEffects::OnFire>("OnFire");
}

void GunEffects::OnFire(float delay) {
    (void)delay;
    SpawnPooled(effect.get(), PoolAmount, game_object().position(), effectDuration);
}

}  // namespace engine::combat
