#pragma once

#include <cstdint>
#include <glm/vec3.hpp>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/object.h"
#include "platform/physics/collision.h"
#include "platform/physics/layers.h"
#include "platform/physics/rigidbody.h"

class btConvexShape;

namespace engine {
class Engine;
}

namespace engine::physics {

class Collider;

// The engine's physics world: one per engine, on an object of its own ("PhysicsWorld") that
// lives across scene loads, made the first time a collider or body needs it.
//
// It steps once per engine fixed step, by the fixed step's length of game time (so it stands
// still while the time scale is 0). One step:
//   1. colliders and bodies that came into the world since the last step are added, in the
//      order they came;
//   2. static and kinematic colliders and kinematic bodies take their objects' placements;
//      dynamic bodies whose objects were moved by hand are placed there;
//   3. the simulation advances by one step, with no steps of its own in between;
//   4. dynamic bodies write their poses back to their objects;
//   5. contacts are compared with the previous step's and delivered: every trigger exit, then
//      every trigger enter, then every collision enter, each group in the order of the two
//      objects' creation numbers, to every component of the lower-numbered object first.
class PhysicsWorld final : public Component {
  public:
    PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    ~PhysicsWorld() override;

    // The engine's world, made on first use.
    static PhysicsWorld& of(Engine& engine);
    // The world of the current engine, if one was made.
    static PhysicsWorld* current() noexcept;

    glm::vec3 gravity() const;
    void set_gravity(const glm::vec3& gravity);

    // ---- Queries (of the world as it is now; triggers are never hit) ----
    // The nearest collider along the ray within `max_distance`.
    std::optional<RaycastHit> raycast(const glm::vec3& origin, const glm::vec3& direction,
                                      float max_distance = std::numeric_limits<float>::infinity(),
                                      const QueryFilter& filter = {});
    // Colliders that touch the sphere, each once, in the order of their objects' creation.
    // Triggers are included only when asked for. The pointers are for this call's user only.
    std::vector<Collider*> overlap_sphere(const glm::vec3& center, float radius,
                                          const QueryFilter& filter = {},
                                          bool include_triggers = false);
    void overlap_sphere(const glm::vec3& center, float radius, std::vector<Collider*>& out,
                        const QueryFilter& filter = {}, bool include_triggers = false);
    // The first collider an upright capsule (radius, total height, centred on the path) meets
    // on its way from `from` to `to`. Colliders it only touches or leaves (whose surface does
    // not face against the motion) do not stop it, so a capsule standing on the ground can
    // slide along it.
    std::optional<SweepHit> sweep_capsule(float radius, float height, const glm::vec3& from,
                                          const glm::vec3& to, const QueryFilter& filter = {});
    std::optional<SweepHit> sweep_sphere(float radius, const glm::vec3& from, const glm::vec3& to,
                                         const QueryFilter& filter = {});
    // One query as it reached Bullet, for tools that weigh what the game asks of the world:
    // the path's ends (the centre and the centre again for an overlap) and the shape's size.
    struct QueryRecord {
        enum class Kind { Ray, SweepCapsule, SweepSphere, OverlapSphere };
        Kind kind = Kind::Ray;
        glm::vec3 from{0.0f};
        glm::vec3 to{0.0f};
        float radius = 0.0f;
        float height = 0.0f;
        QueryFilter filter;
    };
    // While set, every query that reaches Bullet is appended to `log` (null stops it).
    void record_queries(std::vector<QueryRecord>* log) noexcept { query_log_ = log; }

    // Rigidbody::add_explosion_force on every dynamic body with a collider touching the sphere;
    // returns how many were pushed.
    int add_explosion_force(float force, const glm::vec3& center, float radius,
                            float upwards_modifier = 0.0f, ForceMode mode = ForceMode::Force,
                            const QueryFilter& filter = {});

    // ---- Joints ----
    // Joins two bodies at the world point `pivot` as they stand now, by a cone-twist joint whose
    // twist axis is `axis` (world space): each may swing up to `swing` radians away from the
    // other about the pivot and twist up to `twist` radians about the axis. The joint lasts
    // until unjoin() or until either body leaves the world; it is made again when a body is
    // rebuilt. The two bodies do not collide with each other.
    void join(Rigidbody& a, Rigidbody& b, const glm::vec3& pivot, const glm::vec3& axis,
              float swing, float twist);
    // Takes away every joint of `body`.
    void unjoin(Rigidbody& body);
    std::size_t joint_count() const noexcept;

    // ---- State ----
    // One step of `seconds`; the engine's fixed step calls it.
    void step(float seconds);
    // Number of colliders and bodies taking part now.
    std::size_t collider_count() const noexcept;
    std::size_t body_count() const noexcept;
    // A hash of every body's pose and velocities, in the order the bodies came into the world,
    // for determinism checks.
    std::uint64_t state_hash() const;

    void awake() override;
    void on_destroy() override;

  private:
    friend class Collider;
    friend class Rigidbody;
    struct Impl;

    void add(Collider& collider);
    void remove(Collider& collider);
    void add(Rigidbody& body);
    void remove(Rigidbody& body);
    // Takes the collider's collision object (or its body) out of the world until the next flush.
    void unbuild(Collider& collider);
    void unbuild(Rigidbody& body);
    // A collider of its own collision object (not part of a body) whose shape can take its new
    // size where it is (see Collider::reshape) is changed in place, without a new collision
    // object: placed anew with its centre, its bounds refitted. False when it must be rebuilt.
    // `reshape`: the shape's size changed too (else only its centre).
    bool refit(Collider& collider, bool reshape);
    // Builds what came into the world or changed since the last flush.
    void flush();
    void build(Collider& collider);
    void build(Rigidbody& body);
    // The steps of step().
    void sync(float seconds);
    void write_back();
    void gather();
    void deliver();
    std::optional<SweepHit> sweep(const btConvexShape& shape, const glm::vec3& from,
                                  const glm::vec3& to, const QueryFilter& filter);

    std::unique_ptr<Impl> impl_;
    std::vector<QueryRecord>* query_log_ = nullptr;
    int hook_ = 0;
    bool primary_ = false;  // the engine's world (not a stray second one)
};

}  // namespace engine::physics
