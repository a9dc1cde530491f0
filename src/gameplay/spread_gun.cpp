#include "gameplay/spread_gun.h"

#include <algorithm>
#include <functional>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/combat/kit_hooks.h"
#include "platform/combat/projectile.h"
#include "platform/random/random.h"

namespace kivra {

namespace {

// A point inside the unit ball, from the game's seeded random numbers (rejection sampling).
glm::vec3 inside_unit_sphere() {
    for (;;) {
        const glm::vec3 p{engine::Random::Range(-1.0f, 1.0f), engine::Random::Range(-1.0f, 1.0f),
                          engine::Random::Range(-1.0f, 1.0f)};
        if (glm::dot(p, p) <= 1.0f) return p;
    }
}

void look_at(engine::GameObject& object, const glm::vec3& point) {
    const glm::vec3 d = point - object.position();
    if (glm::dot(d, d) < 1e-10f) return;
    const glm::vec3 f = glm::normalize(d);
    const glm::vec3 up = std::abs(f.y) > 0.999f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::quat world = glm::quatLookAtLH(f, up);
    if (engine::GameObject* parent = object.parent()) {
        const glm::quat parent_world = glm::quat_cast(parent->world_matrix());
        world = glm::inverse(glm::normalize(parent_world)) * world;
    }
    object.transform().local_rotation = glm::normalize(world);
}

}  // namespace

void SpreadGun::fire(float delay) {
    using engine::combat::Projectile;
    // 1-3: one ray from the gun's origin along the recoiled aim.
    const glm::vec3 origin = RayOrigin();
    const glm::vec3 aim = RecoiledDirection(origin);
    const GunRay ray = CastGunRay(origin, aim, true);
    // 4: never at a friend; the shot is withheld but counts as fired.
    if (ray.friendly) {
        hasJustFired = true;
        return;
    }
    // 5: the aim point, and the shot's message.
    glm::vec3 point = ray.hit ? ray.hit->point : glm::vec3(0.0f);
    game_object().send_message("OnFire", delay);
    // 6: the kick.
    const glm::vec3 d = direction();
    AddRecoil();
    // 7: one round a shot, whatever the number of pellets.
    --currentLoad;
    // 8: a shot at nothing aims at the end of the range.
    if (!ray.hit) point = origin + range * d;
    engine::GameObject* target = ray.hit ? ray.target : nullptr;
    engine::combat::HitRecord record =
        ray.hit ? MakeHitRecord(*ray.hit, d) : engine::combat::HitRecord{};
    if (!ray.hit) {
        record.attacker = character;
        record.normal = -d;
    }
    // Every pellet does the gun's damage, whatever part of a character it strikes (the kit's
    // head multiplier is for single shots).
    record.damage = damage;
    // 9: the pellets. Without a bullet each is delivered at once, and the game is told of it
    // (for its tracers and hit markers), hit or miss.
    for (int i = 0; i < bulletAmount; ++i) {
        if (!bullet) {
            engine::combat::DeliverShot(target, record, lastAimOrigin, point);
            continue;
        }
        engine::GameObject* pellet = TakeBullet();
        if (pellet == nullptr) continue;
        pellet->set_position(lastAimOrigin);
        point += inside_unit_sphere() * bulletSpreadAmount;
        look_at(*pellet, point);
        const glm::vec3 v = point - lastAimOrigin;
        if (auto* p = pellet->get_component<Projectile>()) {
            const float length = glm::length(v);
            p->travelDistance = length;
            p->direction = length > 1e-6f ? v / length : d;
            p->target = target;
            p->hitRecord = record;
        } else if (target != nullptr) {
            target->send_message("OnHit", std::cref(record));
        }
        pellet->set_active(true);
    }
    // 10.
    hasJustFired = true;
}

}  // namespace kivra
