#include "platform/combat/health_bar.h"

#include "platform/combat/kit_hooks.h"

namespace engine::combat {

void HealthBar::awake() {
    if (!autoLoadTarget) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) target = hero;
}

}  // namespace engine::combat
