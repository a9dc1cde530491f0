/*
 * Makes a grenade, runs its fuse and deals the blast. Spawn builds the object and notes the
 * thrower; enabling the component fixes the moment of explosion, which update waits for. Explode
 * gathers the characters in the radius, scales the damage by distance and by what Exposure finds
 * in reach, sends out the hits, applies the push and destroys the object. A warning marker goes
 * with the explosion or with the grenade's destruction, whichever comes first.
 */
#include "platform/combat/grenade.h"

#include <algorithm>
#include <array>
#include <functional>
#include <glm/geometric.hpp>
#include <vector>

#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/combat/hit_box.h"
#include "platform/combat/hit_record.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/rigidbody.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/shape.h"

namespace engine::combat {

namespace {
glm::vec3 flat(glm::vec3 v) {
    v.y = 0.0f;
    return v;
}
}  // namespace

GameObject& Grenade::Spawn(Engine& engine, GameObject* prefab, const glm::vec3& position,
                           GameObject& thrower) {
    GameObject* g = nullptr;
    if (prefab != nullptr) {
        g = &engine.instantiate(*prefab);
        g->set_position(position);
        g->set_active(true);
    } else {
        g = &engine.create_object("Grenade");
        g->set_position(position);
        auto& collider = g->add_component<physics::SphereCollider>();
        collider.set_radius(0.12f);
        collider.set_layer(physics::Layer::Projectile);
        // Only the world stops the built-in grenade; characters are not among the layers it
        // collides with.
        collider.set_collides_with(physics::layer_bit(physics::Layer::World));
        collider.set_restitution(0.3f);
        auto& body = g->add_component<physics::Rigidbody>();
        body.set_mass(0.4f);
        body.set_linear_damping(0.1f);
        auto& look = g->add_component<render::Shape>();
        look.kind = render::ShapeKind::Sphere;
        look.color = {0.55f, 1.0f, 0.25f, 1.0f};  // bright, so that it is seen in flight
        look.size = glm::vec3(0.24f);
        g->add_component<Grenade>();
    }
    // A prefab may lack a Grenade; its copy is still returned, with no thrower noted.
    if (auto* grenade = g->get_component<Grenade>()) grenade->thrower = &thrower;
    return *g;
}

// Each enabling restarts the full fuse: enabled at time 10 with a fuse of 2, it explodes at the
// first update from 12 on.
void Grenade::on_enable() {
    exploded = false;
    explodesAt_ = engine().time().time + fuse;
}

void Grenade::update() {
    if (!exploded && engine().time().time >= explodesAt_) Explode();
}

// Casts a ray from the centre to each of three points, blocked by the World layer alone, and
// returns the share that arrive: 0, 1/3, 2/3 or 1. Without a motor the three points coincide, so
// the result is 0 or 1.
float Grenade::Exposure(const glm::vec3& center, GameObject& target) const {
    auto& world = physics::PhysicsWorld::of(engine());
    physics::QueryFilter walls;
    walls.layers = physics::layer_bit(physics::Layer::World);
    std::array<glm::vec3, 3> points{};
    if (auto* motor = target.get_component<CharacterMotor>()) {
        points = motor->SightPoints();
    } else {
        points.fill(target.position() + glm::vec3(0.0f, 0.9f, 0.0f));
    }
    int reached = 0;
    for (const glm::vec3& p : points) {
        const glm::vec3 d = p - center;
        const float length = glm::length(d);
        // A point almost at the centre counts as reached, since dividing by its length would give
        // no usable direction.
        if (length < 1e-3f || !world.raycast(center, d / length, length, walls)) ++reached;
    }
    return static_cast<float>(reached) / static_cast<float>(points.size());
}

void Grenade::Explode() {
    if (exploded) return;
    // Set before any message goes out, so a handler that calls Explode again returns at once.
    exploded = true;
    const glm::vec3 center = game_object().position();
    auto& world = physics::PhysicsWorld::of(engine());
    physics::QueryFilter filter;
    filter.layers = physics::layer_mask({physics::Layer::Hero, physics::Layer::Enemy});
    // Each character once (a hit on its head's collider counts as the character), hurt by the
    // share of its points the blast reaches past walls and covers, falling to nothing at the
    // edge of the radius.
    std::vector<GameObject*> hurt;
    for (physics::Collider* c : world.overlap_sphere(center, radius, filter)) {
        GameObject* target = &HitReceiver(c->game_object());
        if (std::find(hurt.begin(), hurt.end(), target) != hurt.end()) continue;
        hurt.push_back(target);
        if (target->get_component<CharacterHealth>() == nullptr) continue;
        if (GameObject* t = thrower.get(); t != nullptr && SameSide(*target, *t)) continue;
        const glm::vec3 to = target->position() - center;
        // Height is left out, so a target's falloff depends on horizontal distance only.
        const float distance = glm::length(flat(to));
        const float falloff = std::clamp(1.0f - distance / radius, 0.0f, 1.0f);
        // A collider can overlap the sphere while its character's position lies outside the
        // radius; falloff is then 0 and the rays are spared.
        const float share = falloff > 0.0f ? Exposure(center, *target) : 0.0f;
        if (share <= 0.0f) continue;
        HitRecord hit;
        hit.position = target->position();
        hit.normal = distance > 1e-4f ? to / glm::length(to) : glm::vec3(0, 1, 0);
        // With damage 90, radius 5, a target 3 away and two of three points reached: 90 * 0.4 *
        // 2/3 = 24.
        hit.damage = damage * falloff * share;
        hit.attacker = thrower;
        target->send_message("OnHit", std::cref(hit));
    }
    physics::QueryFilter push;
    world.add_explosion_force(force, center, radius, 1.0f, physics::ForceMode::Impulse, push);
    if (GameObject* w = warning.get()) engine().destroy(*w);
    // Sent before the destroy call, while the object can still answer it.
    game_object().send_message("OnExplode");
    engine().destroy(game_object());
}

void Grenade::ShowWarning(const glm::vec3& where) {
    auto& marker = engine().create_object("GrenadeWarning");
    marker.set_position({where.x, 0.04f, where.z});
    auto& look = marker.add_component<render::Shape>();
    look.kind = render::ShapeKind::Box;
    look.color = {1.0f, 0.15f, 0.1f, 0.55f};
    look.size = {radius * 0.6f, 0.04f, radius * 0.6f};
    warning = &marker;
}

void Grenade::on_destroy() {
    if (GameObject* w = warning.get()) engine().destroy(*w);
}

}  // namespace engine::combat
