#include "platform/combat/kit_hooks.h"

#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/combat/character_health.h"
#include "platform/combat/hit_record.h"
#include "platform/engine/engine.h"

namespace engine::combat {

namespace {
Ref<CombatKitHooks>& slot() {
    static Ref<CombatKitHooks> hooks;
    return hooks;
}
}  // namespace

CombatKitHooks* CombatKitHooks::current() {
    if (CombatKitHooks* live = slot().get()) return live;
    // Displays made before the hooks' own creation step still find them in the scene.
    if (Engine* e = Engine::current()) slot() = e->find_object_of_type<CombatKitHooks>();
    return slot().get();
}

void CombatKitHooks::awake() {
    slot() = this;
}

void DeliverShot(GameObject* target, const HitRecord& record, const glm::vec3& from,
                 const glm::vec3& point) {
    // Held as a Ref because the "OnHit" receivers may destroy the target; afterwards only this
    // tells whether it still exists.
    Ref<GameObject> struck = target;
    const CharacterHealth* health =
        target != nullptr ? target->get_component<CharacterHealth>() : nullptr;
    // Read before the damage, so a hit on a character already at zero health is not reported as a
    // kill.
    const bool was_alive = health != nullptr && health->currentHealth > 0.0f;
    if (target != nullptr) target->send_message("OnHit", std::cref(record));
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (hooks == nullptr) return;
    ShotNotice shot;
    shot.shooter = record.attacker;
    shot.target = struck;
    shot.from = from;
    shot.point = target != nullptr ? record.position : point;
    shot.normal = record.normal;
    shot.head = target != nullptr && record.zone == HitZone::Head;
    // The health component may have gone with its object; a living one read again.
    health = struck.get() != nullptr ? struck->get_component<CharacterHealth>() : nullptr;
    shot.killed = was_alive && health != nullptr && health->currentHealth <= 0.0f;
    hooks->ShotLanded(shot);
}

GameObject* SpawnPooled(GameObject* original, int amount, const glm::vec3& position,
                        float returnAfter) {
    return SpawnPooled(original, amount, position, glm::vec3(0.0f), returnAfter);
}

GameObject* SpawnPooled(GameObject* original, int amount, const glm::vec3& position,
                        const glm::vec3& facing, float returnAfter) {
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (hooks == nullptr || original == nullptr || !original->alive()) return nullptr;
    GameObject* copy = hooks->GetPooledObject(*original);
    if (copy == nullptr && amount > 0) {
        hooks->CreateObjectPool(*original, amount, true);
        copy = hooks->GetPooledObject(*original);
    }
    if (copy == nullptr) return nullptr;
    copy->set_position(position);
    if (const float length = glm::length(facing); length > 1e-5f) {
        const glm::vec3 dir = facing / length;
        const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
        copy->transform().local_rotation = glm::quatLookAtLH(dir, up);
    }
    copy->set_active(true);
    if (returnAfter >= 0.0f) hooks->ReturnToPoolTimed(*copy, returnAfter);
    return copy;
}

}  // namespace engine::combat
