#pragma once

// A bare Bullet world holding a level's colliders, as the floor of a level frame: what Bullet
// alone must do for the frame (place the characters' capsules where they stand, step once,
// answer the frame's ray, sweep and overlap queries), with nothing of the engine around it.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <memory>
#include <vector>

#include "platform/physics/physics_world.h"

namespace bench_physics {

// One collider of the level, placed in the world (scale applied to its size).
struct BareShape {
    enum class Kind { Box, Sphere, Capsule, Plane };
    Kind kind = Kind::Box;
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 half{0.5f};  // a box's half edges
    float radius = 0.5f;   // a sphere's or capsule's
    float height = 2.0f;   // a capsule's, whole
    engine::physics::LayerMask layer = 1;
};

class BareLevel {
  public:
    // `statics` stand still; the capsules (their kind, size and layer taken from `capsules`), one
    // for each of `characters`, are placed by place() before each step. A query that ignores a
    // character does not see its capsule, and a query sees only the layers it asks for, as in
    // the game.
    BareLevel(const std::vector<BareShape>& statics, const std::vector<BareShape>& capsules,
              const std::vector<const engine::GameObject*>& characters);
    ~BareLevel();
    BareLevel(const BareLevel&) = delete;
    BareLevel& operator=(const BareLevel&) = delete;

    // Puts capsule i at centres[i] (only those that moved get new bounds, as a game would).
    void place(const std::vector<glm::vec3>& centres);
    void step(float seconds);
    // Issues the queries straight to Bullet, each with the plainest callback that finds the
    // nearest hit (or, for an overlap, every touching object) among what the query sees;
    // returns the hits, so that no query can be left out by the compiler.
    int replay(const std::vector<engine::physics::PhysicsWorld::QueryRecord>& queries);
    std::size_t object_count() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace bench_physics
