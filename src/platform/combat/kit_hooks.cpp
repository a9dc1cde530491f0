#include "platform/combat/kit_hooks.h"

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

GameObject* SpawnPooled(GameObject* original, int amount, const glm::vec3& position,
                        float returnAfter) {
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (hooks == nullptr || original == nullptr || !original->alive()) return nullptr;
    GameObject* copy = hooks->GetPooledObject(*original);
    if (copy == nullptr && amount > 0) {
        hooks->CreateObjectPool(*original, amount, true);
        copy = hooks->GetPooledObject(*original);
    }
    if (copy == nullptr) return nullptr;
    copy->set_position(position);
    copy->set_active(true);
    if (returnAfter >= 0.0f) hooks->ReturnToPoolTimed(*copy, returnAfter);
    return copy;
}

}  // namespace engine::combat
