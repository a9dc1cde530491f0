#pragma once

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"

namespace engine::combat {

// Shows an effect where each hit ("OnHit") lands: a pooled copy at the hit position moved off the
// surface along the normal, given back after a few seconds.
class HitEffect : public Component {
  public:
    static constexpr int PoolAmount = 10;
    static constexpr float ReturnSeconds = 4.0f;
    static constexpr float SurfaceOffset = 0.1f;

    Ref<GameObject> effect;

    HitEffect();
    void OnHit(const HitRecord& hit);
};

// A character's effects (steps, hurt, death, jump, landing), pooled copies given back after a few
// seconds. Hurt plays where a hit lands (turned along the hit's normal), death where the
// character stands.
class CharacterEffects : public Component {
  public:
    enum class Kind { Step, Hurt, Death, Jump, Land };
    static constexpr int PoolAmount = 15;
    static constexpr float ReturnSeconds = 3.0f;

    Ref<GameObject> stepEffect;
    Ref<GameObject> hurtEffect;
    Ref<GameObject> deathEffect;
    Ref<GameObject> jumpEffect;
    Ref<GameObject> landEffect;

    CharacterEffects();
    // The effect's copy, or null when it has none or no copy can be had.
    GameObject* Play(Kind kind, const glm::vec3& position);
    // The same, the copy's +z along `facing` (a hurt thrown off the side that was hit).
    GameObject* Play(Kind kind, const glm::vec3& position, const glm::vec3& facing);
    void OnHit(const HitRecord& hit);
    void OnDead();
};

}  // namespace engine::combat
