#pragma once

#include <functional>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

// The combat kit's health component, on the hero and on every enemy. Damage, death notification
// ("OnDead", delivered to every component of the character's object), regeneration after the
// frame. What a lethal hit on the hero does and what a death reports are the game's: it installs
// them through hooks().
class CharacterHealth : public Component {
  public:
    float currentHealth = 100.0f;
    float maxHealth = 100.0f;
    float regeneration = 0.0f;  // health regained per second of game time
    bool isDead = false;        // set by the death notification, never cleared
    bool isMainPlayer = false;  // set on the hero's component only

    struct Hooks {
        // A lethal hit on the hero: the hero stays alive (the game opens its death menu).
        std::function<void(CharacterHealth&)> hero_lethal_damage;
        // The first death notification of a character that is not the hero.
        std::function<void(CharacterHealth&)> enemy_killed;
    };
    static Hooks& hooks();

    CharacterHealth();

    // Every kind of damage goes through here. Ignored while health is already at zero or below.
    void Damage(float amount);
    // Delivers the death notification to every component of this object.
    void SendDeadMessage();
    // current := min(current + amount, maximum).
    void IncreaseHealth(float amount);
    // The death notification, as received by this component.
    void OnDead();
    // A hit received ("OnHit"): damage of the hit's amount.
    void OnHit(const HitRecord& hit) { Damage(hit.damage); }

    // Regeneration, after the frame's other work.
    void late_update() override;
};

}  // namespace engine::combat
