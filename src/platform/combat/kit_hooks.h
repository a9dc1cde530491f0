#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

struct HitRecord;

// One shot of a hitscan gun (or one pellet of a spread), as the game's feedback sees it: who
// fired, from where, where it ended and what it struck. `target` is none for a shot that struck
// no object (it ends at its range); `killed` tells that this hit took a living character's
// health to zero.
struct ShotNotice {
    Ref<GameObject> shooter;
    Ref<GameObject> target;
    glm::vec3 from{0.0f};
    glm::vec3 point{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    bool head = false;
    bool killed = false;
};

// What the kit asks of the game in a level: the scene's object pool, coins and the hero. The game
// implements it as a component of the level, so it goes with its scene; the kit reaches it through
// current().
class CombatKitHooks : public Component {
  public:
    // The hooks of the loaded scenes: the one that was created last and still lives, else the
    // first active one found; null in a scene without any.
    static CombatKitHooks* current();

    // The scene's pool: a free switched-off copy of `original`, or null (no pool is made).
    virtual GameObject* GetPooledObject(GameObject& original) = 0;
    // Makes a pool of `amount` copies of `original` unless it has one (copies under the pool).
    virtual void CreateObjectPool(GameObject& original, int amount, bool shouldResize) = 0;
    // Switches the copy off after `seconds` of game time (at once when not above 0).
    virtual void ReturnToPoolTimed(GameObject& copy, float seconds) = 0;
    // A coin copy that a dying character throws out from `position`: the game sets it up and
    // switches it on.
    virtual void ThrowCoin(GameObject& coin, const glm::vec3& position) = 0;
    // The hero's object, or null.
    virtual GameObject* MainPlayer() = 0;
    // A shot was fired and has struck what it struck (after its damage): for the game's tracers,
    // impacts and hit markers. Nothing by default.
    virtual void ShotLanded(const ShotNotice& shot) { (void)shot; }

    // Claims the slot that current() reads.
    void awake() override;
};

// A copy of `original` from the scene's pool, placed at `position` and switched on, then given
// back after `returnAfter` seconds of game time (never, when `returnAfter` is negative). A missing
// pool is made with `amount` copies, allowed to grow; with `amount` 0 none is made. Null when no
// copy can be had (no hooks, no template, an exhausted pool).
// Delivers a hitscan shot's hit ("OnHit" to `target`, when there is one) and tells the hooks
// (ShotLanded) what it did. `point` is where the shot ended when it struck nothing.
void DeliverShot(GameObject* target, const HitRecord& record, const glm::vec3& from,
                 const glm::vec3& point);

GameObject* SpawnPooled(GameObject* original, int amount, const glm::vec3& position,
                        float returnAfter);
// The same, the copy turned so that its +z lies along `facing` before it is switched on (an
// effect thrown off a surface, a flash along a barrel); a zero `facing` leaves it as it was.
GameObject* SpawnPooled(GameObject* original, int amount, const glm::vec3& position,
                        const glm::vec3& facing, float returnAfter);

}  // namespace engine::combat
