/*
 * Heals a hurt hero on contact, with the touch test shared through pickup_rules, then plays the
 * sound and switches the pickup off.
 */
#include "gameplay/health_pickup.h"

#include "gameplay/pickup_rules.h"
#include "platform/combat/character_health.h"

namespace kivra {

void HealthPickup::on_collision_enter(const engine::physics::Collision& collision) {
    engine::GameObject* hero = pickup_rules::touching_player(collision);
    if (hero == nullptr) return;
    auto* health = hero->get_component<engine::combat::CharacterHealth>();
    if (health == nullptr || !(health->currentHealth < health->maxHealth)) return;
    health->IncreaseHealth(healthIncrease);
    // Played at a point in the world, because the pickup itself is switched off next.
    engine::audio::PlayClipAtPoint(playOnCollect, game_object().position());
    game_object().set_active(false);
}

}  // namespace kivra
