/*
 * Turns a held trigger into timed shots and passes what they strike to the object that takes the
 * hit. Each frame update() ages the recoil, finishes or starts a reload, then decides on a shot.
 * fire() casts a ray along the recoiled aim, withholds the shot from a friend, and otherwise
 * spends a round and launches a bullet or delivers the hit at once. Shot and reload deadlines are
 * absolute game times, compared with the clock rather than counted down.
 */
#include "platform/combat/gun.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <glm/geometric.hpp>

#include "platform/combat/character_health.h"
#include "platform/combat/hit_box.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/projectile.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"

namespace engine::combat {

namespace {

constexpr glm::vec3 kUp{0.0f, 1.0f, 0.0f};

// Climbs from the object itself to its root, so a struck head finds its character; null means it
// belongs to none.
CharacterHealth* health_above(const GameObject& object) {
    for (const GameObject* o = &object; o != nullptr; o = o->parent())
        if (auto* h = o->get_component<CharacterHealth>()) return h;
    return nullptr;
}

}  // namespace

// Only a HitBox part is redirected; any other child, or a part with no character above it, takes
// the hit itself.
GameObject& HitReceiver(GameObject& struck) {
    if (struck.get_component<HitBox>() == nullptr) return struck;
    for (GameObject* o = struck.parent(); o != nullptr; o = o->parent())
        if (o->get_component<CharacterHealth>() != nullptr) return *o;
    return struck;
}

// An object without health on or above it, such as a wall, has no side, so the result is false.
bool SameSide(const GameObject& a, const GameObject& b) {
    const CharacterHealth* ha = health_above(a);
    const CharacterHealth* hb = health_above(b);
    return ha != nullptr && hb != nullptr && ha->isMainPlayer == hb->isMainPlayer;
}

Gun::Gun() {
    // Room for the kicks of a long burst, so that firing allocates nothing.
    recoilImpulses.reserve(64);
}

glm::vec3 Gun::RayOrigin() const {
    return useCustomFireOrigin ? customFireOrigin : lastAimOrigin;
}

glm::vec3 Gun::RecoiledDirection(const glm::vec3& origin) const {
    glm::vec3 aim = aimPoint - origin;
    // An aim point at the origin gives no direction to normalize, so +z stands in.
    if (glm::dot(aim, aim) < 1e-8f) aim = {0.0f, 0.0f, 1.0f};
    aim = glm::normalize(aim);
    glm::vec3 kick{0.0f};
    // Pending kicks add up, each by what is left of it: at progress 0.25 a kick counts for 0.75.
    for (const RecoilImpulse& r : recoilImpulses)
        kick += r.direction * (1.0f - std::clamp(r.progress, 0.0f, 1.0f));
    const glm::vec3 lifted = aim + kick * recoil.strength;
    return glm::dot(lifted, lifted) < 1e-8f ? aim : glm::normalize(lifted);
}

Gun::GunRay Gun::CastGunRay(const glm::vec3& origin, const glm::vec3& dir, bool friendCheck) const {
    GunRay out;
    physics::QueryFilter filter;
    filter.layers = hitMask;
    filter.ignore = character.get();
    out.hit = physics::PhysicsWorld::of(engine()).raycast(origin, dir, range, filter);
    if (out.hit)
        if (GameObject* struck = out.hit->game_object()) out.target = &HitReceiver(*struck);
    if (friendCheck && out.hit) {
        const GameObject* owner = character.get();
        if (GameObject* hit = out.hit->game_object(); hit != nullptr && owner != nullptr)
            out.friendly = SameSide(*hit, *owner);
    }
    return out;
}

bool Gun::Reload() {
    if (isReloading || spareClips <= 0 || currentLoad >= clipSize) return false;
    isReloading = true;
    reloadEnds_ = engine().time().time + reloadTime;
    return true;
}

float Gun::ReloadProgress() const {
    if (!isReloading || reloadTime <= 0.0f) return 0.0f;
    const double left = reloadEnds_ - engine().time().time;
    return std::clamp(1.0f - static_cast<float>(left / reloadTime), 0.0f, 1.0f);
}

bool Gun::ReadyToFire() const {
    return !isReloading && currentLoad > 0 && engine().time().time >= nextShot_;
}

void Gun::on_enable() {
    // A reload in progress when the weapon was put away starts again when it is taken out.
    isReloading = false;
    // A trigger already held counts as a new press. nextShot_ is kept, so switching weapons does
    // not shorten the wait between shots.
    heldBefore_ = false;
    emptySince_ = -1.0;
}

void Gun::update() {
    hasJustFired = false;
    const double now = engine().time().time;
    const float dt = static_cast<float>(engine().time().delta);
    lastAimOrigin = game_object().position();

    if (recoil.duration > 0.0f) {
        for (RecoilImpulse& r : recoilImpulses) r.progress += dt / recoil.duration;
    } else {
        recoilImpulses.clear();
    }
    std::erase_if(recoilImpulses, [](const RecoilImpulse& r) { return r.progress >= 1.0f; });

    if (isReloading && now >= reloadEnds_) {
        isReloading = false;
        // Tested again because these public counts can change during the reload. The clip is
        // swapped whole: 5 of 12 rounds become 12, and the 5 are not kept.
        if (spareClips > 0 && currentLoad < clipSize) {
            --spareClips;
            currentLoad = clipSize;
        }
    }

    // An empty clip reloads by itself after a moment, so that a player who lets go of the trigger
    // is not left with an empty gun.
    if (currentLoad <= 0 && spareClips > 0 && !isReloading && autoReloadDelay >= 0.0f) {
        if (emptySince_ < 0.0) emptySince_ = now;
        if (now - emptySince_ >= autoReloadDelay) Reload();
    }
    if (currentLoad > 0 || isReloading) emptySince_ = -1.0;

    const bool pressed = triggerHeld && (automatic || !heldBefore_);
    // Stored before the early returns, so a press made during a reload does not fire a
    // non-automatic gun once the reload ends.
    heldBefore_ = triggerHeld;
    if (!pressed || isReloading) return;
    if (currentLoad <= 0) {
        Reload();
        return;
    }
    if (now < nextShot_) return;
    // At 4 shots a second the next is due 0.25 seconds from now. Set before fire(), so a shot
    // withheld at a friend uses up the wait too.
    nextShot_ = now + (rateOfFire > 0.0f ? 1.0 / rateOfFire : 0.0);
    fire(0.0f);
}

void Gun::AddRecoil() {
    const glm::vec3 d = direction();
    const float t = std::clamp(recoil.upForce, 0.0f, 1.0f);
    // With a level aim (0, 0, 1) and upForce 0.35 the kick is (0, 0.35, -0.65); at strength 0.05
    // the aim becomes (0, 0.0175, 0.9675), about 1 degree up.
    recoilImpulses.push_back({(d + kUp) * t - d, 0.0f});
}

HitRecord Gun::MakeHitRecord(const physics::RaycastHit& hit, const glm::vec3& dir) const {
    HitRecord record;
    record.position = hit.point;
    record.normal = -dir;
    record.damage = damage;
    record.attacker = character;
    if (GameObject* struck = hit.game_object()) {
        if (const auto* part = struck->get_component<HitBox>()) {
            record.zone = part->zone;
            record.damage *= part->damageMultiplier;
        }
    }
    return record;
}

GameObject* Gun::TakeBullet() const {
    GameObject* original = bullet.get();
    CombatKitHooks* hooks = CombatKitHooks::current();
    if (original == nullptr || hooks == nullptr) return nullptr;
    GameObject* copy = hooks->GetPooledObject(*original);
    if (copy == nullptr) {
        hooks->CreateObjectPool(*original, 30, true);
        copy = hooks->GetPooledObject(*original);
    }
    return copy;
}

void Gun::fire(float delay) {
    const glm::vec3 origin = RayOrigin();
    const glm::vec3 dir = RecoiledDirection(origin);
    const GunRay ray = CastGunRay(origin, dir, true);
    if (ray.friendly) {
        hasJustFired = true;
        return;
    }
    game_object().send_message("OnFire", delay);
    // Read before AddRecoil(), so a shot's own kick lifts only the shots after it.
    const glm::vec3 d = direction();
    AddRecoil();
    --currentLoad;
    const glm::vec3 target = ray.hit ? ray.hit->point : origin + range * d;
    if (GameObject* copy = TakeBullet()) {
        copy->set_position(lastAimOrigin);
        if (auto* p = copy->get_component<Projectile>()) {
            const glm::vec3 v = target - lastAimOrigin;
            const float length = glm::length(v);
            p->travelDistance = length;
            p->direction = length > 1e-6f ? v / length : d;
            p->target = ray.target;
            // A miss leaves the pooled bullet's earlier record in place; target is then null, so
            // the projectile does not deliver it.
            if (ray.hit) p->hitRecord = MakeHitRecord(*ray.hit, d);
        } else if (ray.hit) {
            if (GameObject* hit = ray.target) {
                DeliverShot(hit, MakeHitRecord(*ray.hit, d), lastAimOrigin, target);
            }
        }
        // Switched on last, so that the bullet starts its path with this shot's values already
        // set.
        copy->set_active(true);
    } else if (!bullet) {
        // A hitscan shot: its hit at once, and the game told where it went, hit or miss.
        GameObject* hit = ray.hit ? ray.target : nullptr;
        HitRecord record;
        if (ray.hit) {
            record = MakeHitRecord(*ray.hit, d);
        } else {
            record.attacker = character;
            record.normal = -d;
        }
        DeliverShot(hit, record, lastAimOrigin, target);
    }
    hasJustFired = true;
}

}  // namespace engine::combat
