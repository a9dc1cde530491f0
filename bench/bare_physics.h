#pragma once

// A bare Bullet world for benchmarks: the same bodies as a game scene, stepped with nothing of
// the engine around them, as the baseline that the engine's physics (and later a whole level
// frame) is measured against.

#include <cstddef>
#include <glm/vec3.hpp>
#include <memory>

namespace bench_physics {

// The bodies both worlds of a benchmark share: capsules walking circles on a floor (kinematic,
// like characters) and small fast spheres crossing the arena (dynamic, without gravity, like
// projectiles), each sent back to its start when it leaves the arena.
struct ArenaLayout {
    int capsules = 50;
    int spheres = 300;
    float half_width = 30.0f;  // of the square floor, whose top is at y = 0
    float capsule_radius = 0.4f;
    float capsule_height = 1.8f;
    float walk_radius = 2.0f;  // of each capsule's circle
    float walk_speed = 2.0f;   // metres per second
    float sphere_radius = 0.05f;
    float sphere_mass = 0.05f;
    float sphere_speed = 40.0f;

    // Where capsule `i` stands at `time` (its centre).
    glm::vec3 capsule_position(int i, double time) const;
    glm::vec3 sphere_start(int j) const;
    glm::vec3 sphere_velocity(int j) const;
    bool outside(const glm::vec3& position) const;
};

class BarePhysics {
  public:
    explicit BarePhysics(const ArenaLayout& layout);
    ~BarePhysics();
    BarePhysics(const BarePhysics&) = delete;
    BarePhysics& operator=(const BarePhysics&) = delete;

    // Places the capsules for the end of the step, sends back the spheres that left the arena
    // and steps the world once by `seconds`, with no steps of Bullet's own in between.
    void step(float seconds);
    std::size_t body_count() const;
    // Manifolds with at least one contact point after the last step.
    int touching_pairs() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench_physics
