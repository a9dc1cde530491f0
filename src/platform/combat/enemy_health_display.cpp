#include "platform/combat/enemy_health_display.h"

#include <algorithm>

#include "platform/combat/kit_hooks.h"

namespace engine::combat {

void EnemyHealthDisplay::awake() {
    if (!autoLoadMotor) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) {
        motor = hero->get_component<CharacterMotor>();
    }
}

void EnemyHealthDisplay::update() {
    const CharacterHealth* shown = target.get();
    visible = shown != nullptr && shown->currentHealth > 0.0f;
    fillAmount = visible && shown->maxHealth > 0.0f
                     ? std::clamp(shown->currentHealth / shown->maxHealth, 0.0f, 1.0f)
                     : 0.0f;
}

}  // namespace engine::combat
