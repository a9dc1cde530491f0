#pragma once

#include <glm/vec3.hpp>
#include <optional>
#include <vector>

#include "platform/combat/hit_record.h"
#include "platform/engine/object.h"
#include "platform/physics/collision.h"
#include "platform/physics/layers.h"

namespace engine::combat {

// A push of the aim after a shot: `direction` is added to the aim, fading as `progress` runs
// from 0 to 1.
struct RecoilImpulse {
    glm::vec3 direction{0.0f};
    float progress = 0.0f;
};

struct RecoilSettings {
    float upForce = 0.35f;   // share of each kick that lifts the aim (0 to 1)
    float strength = 0.05f;  // how far a kick moves the aim
    float duration = 0.25f;  // seconds of game time a kick takes to fade
};

// The combat kit's gun, on a weapon object held by a character. Its owner (the hero's motor or
// an enemy's brain) points it every frame (`aimPoint`, `triggerHeld`); the gun keeps its own
// rate of fire, clip, reload and recoil in game time, and fires through fire(delay), once per
// shot. A shot is one ray from the gun's origin; with a bullet template the hit is delivered by
// the bullet when it arrives, without one at once ("OnHit" with a HitRecord). Every shot sends
// "OnFire" to the gun's own object, for its effects and sounds.
class Gun : public Component {
  public:
    // ---- Settings ----
    float rateOfFire = 4.0f;  // shots a second
    int clipSize = 12;
    int currentLoad = 12;  // rounds in the clip
    int spareClips = 2;    // clips besides the one in the gun
    float reloadTime = 1.2f;
    // An empty clip with a spare clip left starts its reload by itself after this many seconds
    // of game time (negative, the default: only on the trigger or the reload button).
    float autoReloadDelay = -1.0f;
    float damage = 10.0f;
    float range = 60.0f;
    bool automatic = true;  // keeps firing while the trigger is held
    RecoilSettings recoil;
    Ref<GameObject> bullet;     // bullet template; may be empty
    Ref<GameObject> character;  // the owning character's object
    // What a shot can hit (triggers never are).
    physics::LayerMask hitMask = physics::all_layers_except(
        {physics::Layer::Trigger, physics::Layer::Projectile, physics::Layer::Pickup});

    // ---- State ----
    bool useCustomFireOrigin = false;
    glm::vec3 customFireOrigin{0.0f};
    glm::vec3 lastAimOrigin{0.0f};         // where the gun was at its last update
    glm::vec3 aimPoint{0.0f, 0.0f, 1e4f};  // what the owner aims at, in world space
    bool triggerHeld = false;
    bool hasJustFired = false;  // a shot was fired (or withheld at a friend) in this frame
    bool isReloading = false;
    std::vector<RecoilImpulse> recoilImpulses;

    // The result of the gun's ray.
    struct GunRay {
        std::optional<physics::RaycastHit> hit;
        bool friendly = false;  // the hit is a character on the shooter's side
        // What receives the hit: the struck object, or the character a struck part belongs to.
        GameObject* target = nullptr;
    };

    Gun();

    // The custom fire origin when one is in use, else the last aim origin.
    glm::vec3 RayOrigin() const;
    // The aim from `origin` towards the aim point, lifted by the pending recoil.
    glm::vec3 RecoiledDirection(const glm::vec3& origin) const;
    // The recoiled aim from the last aim origin.
    glm::vec3 direction() const { return RecoiledDirection(lastAimOrigin); }
    // The nearest hit within range along `dir`, never the owner itself; with the friend check,
    // `friendly` tells whether that hit is a character of the owner's side.
    GunRay CastGunRay(const glm::vec3& origin, const glm::vec3& dir, bool friendCheck) const;
    // Starts a reload when a spare clip is left and the clip is not full.
    bool Reload();
    // Not reloading, a round in the clip, and the rate of fire allows a shot now.
    bool ReadyToFire() const;
    // How far the reload in progress has come, 0 to 1 (0 when none is).
    float ReloadProgress() const;

    void on_enable() override;
    void update() override;

  protected:
    // Fires one shot; the gun calls it once per shot it decides to fire. `delay` travels with
    // "OnFire".
    virtual void fire(float delay);
    // Adds the kick of one shot to the pending recoil.
    void AddRecoil();
    // The hit record of a shot that struck `hit`: a hit on a character's part (a HitBox) carries
    // the part's zone and its damage multiplier.
    HitRecord MakeHitRecord(const physics::RaycastHit& hit, const glm::vec3& dir) const;
    // A pooled copy of the bullet template (a pool of 30 is made when there is none), or null.
    GameObject* TakeBullet() const;

  private:
    double nextShot_ = 0.0;
    double reloadEnds_ = 0.0;
    double emptySince_ = -1.0;  // game time since when the clip has been empty, or -1
    bool heldBefore_ = false;
};

// Whether two objects are characters of the same side (the hero's, or the enemies').
bool SameSide(const GameObject& a, const GameObject& b);

}  // namespace engine::combat
