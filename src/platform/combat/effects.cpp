#include "platform/combat/effects.h"

#include "platform/combat/kit_hooks.h"

namespace engine::combat {

HitEffect::HitEffect() {
    handle_message<&HitEffect::OnHit>("OnHit");
}

void HitEffect::OnHit(const HitRecord& hit) {
    SpawnPooled(effect.get(), PoolAmount, hit.position + hit.normal * SurfaceOffset, hit.normal,
                ReturnSeconds);
}

CharacterEffects::CharacterEffects() {
    handle_message<&CharacterEffects::OnHit>("OnHit");
    handle_message<&CharacterEffects::OnDead>("OnDead");
}

GameObject* CharacterEffects::Play(Kind kind, const glm::vec3& position) {
    return Play(kind, position, glm::vec3(0.0f));
}

GameObject* CharacterEffects::Play(Kind kind, const glm::vec3& position, const glm::vec3& facing) {
    const Ref<GameObject>* effect = nullptr;
    switch (kind) {
        case Kind::Step:
            effect = &stepEffect;
            break;
        case Kind::Hurt:
            effect = &hurtEffect;
            break;
        case Kind::Death:
            effect = &deathEffect;
            break;
        case Kind::Jump:
            effect = &jumpEffect;
            break;
        case Kind::Land:
            effect = &landEffect;
            break;
    }
    return SpawnPooled(effect != nullptr ? effect->get() : nullptr, PoolAmount, position, facing,
                       ReturnSeconds);
}

void CharacterEffects::OnHit(const HitRecord& hit) {
    Play(Kind::Hurt, hit.position, hit.normal);
}

void CharacterEffects::OnDead() {
    Play(Kind::Death, game_object().position());
}

}  // namespace engine::combat
