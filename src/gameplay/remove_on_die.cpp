/*
 * Polls the health found at start and deactivates the linked object; a missing health or an empty
 * link makes the frame do nothing.
 */
#include "gameplay/remove_on_die.h"

namespace kivra {

void RemoveOnDie::start() {
    health = game_object().get_component<engine::combat::CharacterHealth>();
}

void RemoveOnDie::update() {
    engine::GameObject* target = toRemove.get();
    const engine::combat::CharacterHealth* h = health.get();
    if (target != nullptr && h != nullptr && h->isDead) target->set_active(false);
}

}  // namespace kivra
