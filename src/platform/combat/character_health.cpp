/*
 * Keeps a character's health: a lethal hit calls the game's hook for the hero, and for others
 * sends OnDead, which returns to this component through the handler its constructor registers.
 */
#include "platform/combat/character_health.h"

#include <algorithm>

#include "platform/engine/engine.h"

namespace engine::combat {

CharacterHealth::Hooks& CharacterHealth::hooks() {
    static Hooks h;
    return h;
}

CharacterHealth::CharacterHealth() {
    handle_message<&CharacterHealth::OnDead>("OnDead");
    handle_message<&CharacterHealth::OnHit>("OnHit");
}

void CharacterHealth::Damage(float amount) {
    if (currentHealth <= 0.0f) return;
    currentHealth -= amount;
    if (currentHealth > 0.0f) return;
    if (isMainPlayer) {
        if (auto& hook = hooks().hero_lethal_damage) hook(*this);
        return;
    }
    SendDeadMessage();
}

void CharacterHealth::SendDeadMessage() {
    game_object().send_message("OnDead");
}

void CharacterHealth::IncreaseHealth(float amount) {
    currentHealth = std::min(currentHealth + amount, maxHealth);
}

void CharacterHealth::OnDead() {
    // Checked before isDead is set, so a repeated message reports no second kill.
    if (!isDead && !isMainPlayer) {
        if (auto& hook = hooks().enemy_killed) hook(*this);
    }
    isDead = true;
}

void CharacterHealth::late_update() {
    if (isDead) {
        // Undoes health added after death.
        currentHealth = 0.0f;
        return;
    }
    const float frame = static_cast<float>(engine().time().delta);
    // The lower bound also clears overkill: 10 health hit for 30 is -20 until this brings it to 0.
    currentHealth = std::clamp(currentHealth + regeneration * frame, 0.0f, maxHealth);
}

}  // namespace engine::combat
