/*
 * Picks the enemy nearest the motor's aim point and turns its health into a fill and a visibility
 * flag, which go to an image on the same object. While a motor is set, the target is chosen afresh
 * on each update; without one, the target already set stays. The choice comes before the fill, so
 * both belong to the same frame.
 */
#include "platform/combat/enemy_health_display.h"

#include <algorithm>
#include <glm/geometric.hpp>

#include "platform/combat/character_registry.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/kit_hooks.h"
#include "platform/ui/image.h"

namespace engine::combat {

void EnemyHealthDisplay::awake() {
    if (!autoLoadMotor) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) {
        motor = hero->get_component<CharacterMotor>();
    }
}

void EnemyHealthDisplay::update() {
    if (const CharacterMotor* m = motor.get()) {
        CharacterHealth* best = nullptr;
        // Starting at pickRadius makes it the cut-off: with 1.5, an enemy 1.2 away is taken and
        // one at 0.8 replaces it, but one at exactly 1.5 is not.
        float best_d = pickRadius;
        CharacterRegistry::Characters(candidates_);
        for (EnemyCharacter* c : candidates_) {
            auto* h = c->game_object().get_component<CharacterHealth>();
            if (h == nullptr || h->currentHealth <= 0.0f || !c->game_object().active_in_hierarchy())
                continue;
            const glm::vec3 center = c->game_object().position() + glm::vec3(0.0f, 0.9f, 0.0f);
            const float d = glm::distance(center, m->aimTarget);
            if (d < best_d) {
                best_d = d;
                best = h;
            }
        }
        target = best;
    }
    const CharacterHealth* shown = target.get();
    visible = shown != nullptr && shown->currentHealth > 0.0f;
    fillAmount = visible && shown->maxHealth > 0.0f
                     ? std::clamp(shown->currentHealth / shown->maxHealth, 0.0f, 1.0f)
                     : 0.0f;
    if (auto* image = game_object().get_component<ui::Image>()) {
        image->set_fill_amount(fillAmount);
        image->set_enabled(visible);
    }
}

}  // namespace engine::combat
