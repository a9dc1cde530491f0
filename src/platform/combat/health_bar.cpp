/*
 * Moves a bar's fill towards its target's share of health in update(), then hands it to the image
 * in late_update(), so the picture shows the same frame's value. Without a health component the
 * fill stays as its owner set it.
 */
#include "platform/combat/health_bar.h"

#include <algorithm>
#include <cmath>

#include "platform/combat/character_health.h"
#include "platform/combat/kit_hooks.h"
#include "platform/engine/engine.h"
#include "platform/ui/image.h"

namespace engine::combat {

void HealthBar::awake() {
    if (!autoLoadTarget) return;
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (GameObject* hero = hooks != nullptr ? hooks->MainPlayer() : nullptr) target = hero;
}

void HealthBar::update() {
    const GameObject* shown = target.get();
    const auto* health = shown != nullptr ? shown->get_component<CharacterHealth>() : nullptr;
    if (health == nullptr) return;
    float goal = health->maxHealth > 0.0f ? health->currentHealth / health->maxHealth : 0.0f;
    // Clamping alone would let a NaN through to the image.
    goal = std::isfinite(goal) ? std::clamp(goal, 0.0f, 1.0f) : 0.0f;
    const float now = std::isfinite(fillAmount) ? fillAmount : goal;
    // At 1.5 a second and 60 frames a second the step is 0.025, so losing 0.3 takes 0.2 seconds.
    const float step =
        followRate > 0.0f ? followRate * static_cast<float>(engine().time().unscaled_delta) : 1.0f;
    fillAmount = std::abs(goal - now) <= step ? goal : now + (goal > now ? step : -step);
}

void HealthBar::late_update() {
    if (auto* image = game_object().get_component<ui::Image>()) image->set_fill_amount(fillAmount);
}

}  // namespace engine::combat
