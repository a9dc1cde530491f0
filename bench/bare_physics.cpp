/*
 * Steps a plain Bullet world whose starts, velocities and walking paths are pure functions of a
 * body's index, so another world built from the same layout gets the same scene. The constructor
 * creates the floor, capsules and spheres; each step then advances the clock, poses the capsules
 * from it, relaunches stray spheres and only then lets Bullet simulate.
 */
#include "bare_physics.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <glm/geometric.hpp>
#include <vector>

namespace bench_physics {

glm::vec3 ArenaLayout::capsule_position(int i, double time) const {
    // On a grid of circles that fills the middle of the arena.
    const int per_row = 10;
    const float spacing = 5.0f;
    const float x0 = -0.5f * spacing * static_cast<float>(per_row - 1);
    // Columns run from -22.5 to 22.5; capsule 12 is in column 2, row 1, so its circle is centred
    // on x = -12.5, z = -17.5.
    const glm::vec3 centre(x0 + spacing * static_cast<float>(i % per_row), 0.5f * capsule_height,
                           x0 + spacing * static_cast<float>(i / per_row));
    // Speed over radius gives radians per second (2 / 2 = 1 by default); 0.7 per index keeps
    // neighbours out of phase.
    const double angle = time * walk_speed / walk_radius + 0.7 * i;
    return centre + glm::vec3(walk_radius * static_cast<float>(std::cos(angle)), 0.0f,
                              walk_radius * static_cast<float>(std::sin(angle)));
}

// 37 and 101 share no factor, so 101 consecutive spheres get different z values: j = 3 gives 111 %
// 101 = 10, about z = -24.06.
glm::vec3 ArenaLayout::sphere_start(int j) const {
    // Spread along the left edge, at chest height, a little apart in time as well as place.
    const float z = -half_width + 2.0f * half_width * static_cast<float>((j * 37) % 101) / 101.0f;
    const float x = -half_width + 0.2f * static_cast<float>(j % 50);
    return glm::vec3(x, 0.6f + 0.01f * static_cast<float>(j % 100), z);
}

glm::vec3 ArenaLayout::sphere_velocity(int j) const {
    // Runs from -0.3 to 0.3; normalizing afterwards keeps the speed equal for every direction.
    const float sideways = 0.1f * static_cast<float>((j % 7) - 3);
    return glm::normalize(glm::vec3(1.0f, 0.0f, sideways)) * sphere_speed;
}

// The comparisons are strict, so sphere 0, starting exactly on the edge at x = -30, counts as
// inside.
bool ArenaLayout::outside(const glm::vec3& p) const {
    return std::fabs(p.x) > half_width || std::fabs(p.z) > half_width || p.y < -1.0f;
}

namespace {
btVector3 bt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
}  // namespace

// Declaration order matters: the shapes read layout, and world points to the four members before
// it.
struct BarePhysics::Impl {
    ArenaLayout layout;
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    btBoxShape floor_shape{btVector3(layout.half_width, 0.5f, layout.half_width)};
    // Bullet wants the height between the cap centres: 1.8 - 2 * 0.4 = 1.0.
    btCapsuleShape capsule_shape{layout.capsule_radius,
                                 layout.capsule_height - 2.0f * layout.capsule_radius};
    btSphereShape sphere_shape{layout.sphere_radius};
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<btRigidBody*> capsules;
    std::vector<btRigidBody*> spheres;
    double time = 0;

    explicit Impl(const ArenaLayout& l) : layout(l) {
        world.setGravity(btVector3(0, -9.81f, 0));
        world.setForceUpdateAllAabbs(false);
        auto add = [&](float mass, btCollisionShape* shape, const glm::vec3& at) {
            btVector3 inertia(0, 0, 0);
            if (mass > 0) shape->calculateLocalInertia(mass, inertia);
            btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
            info.m_startWorldTransform = btTransform(btQuaternion::getIdentity(), bt(at));
            auto body = std::make_unique<btRigidBody>(info);
            btRigidBody* raw = body.get();
            objects.push_back(std::move(body));
            return raw;
        };
        btRigidBody* floor = add(0.0f, &floor_shape, glm::vec3(0, -0.5f, 0));
        world.addRigidBody(floor);
        for (int i = 0; i < layout.capsules; ++i) {
            btRigidBody* c = add(0.0f, &capsule_shape, layout.capsule_position(i, 0.0));
            // Zero mass made the body static. The flags must change before addRigidBody, which
            // puts static bodies to sleep.
            c->setCollisionFlags((c->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                 btCollisionObject::CF_KINEMATIC_OBJECT);
            c->forceActivationState(DISABLE_DEACTIVATION);
            world.addRigidBody(c);
            capsules.push_back(c);
        }
        for (int j = 0; j < layout.spheres; ++j) {
            btRigidBody* s = add(layout.sphere_mass, &sphere_shape, layout.sphere_start(j));
            // Set before adding, because addRigidBody otherwise gives the body the world's
            // gravity.
            s->setFlags(s->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            world.addRigidBody(s);
            s->setGravity(btVector3(0, 0, 0));
            s->setLinearVelocity(bt(layout.sphere_velocity(j)));
            spheres.push_back(s);
        }
    }

    ~Impl() {
        // The bodies are destroyed before world, being declared after it, so it must let go of
        // them first.
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
};

BarePhysics::BarePhysics(const ArenaLayout& layout) : impl_(std::make_unique<Impl>(layout)) {}

// Defined here because unique_ptr needs the complete Impl to delete it.
BarePhysics::~BarePhysics() = default;

void BarePhysics::step(float seconds) {
    Impl& s = *impl_;
    s.time += seconds;
    for (std::size_t i = 0; i < s.capsules.size(); ++i) {
        btRigidBody* c = s.capsules[i];
        const glm::vec3 p = s.layout.capsule_position(static_cast<int>(i), s.time);
        c->setWorldTransform(btTransform(btQuaternion::getIdentity(), bt(p)));
    }
    for (std::size_t j = 0; j < s.spheres.size(); ++j) {
        btRigidBody* b = s.spheres[j];
        const btVector3& o = b->getWorldTransform().getOrigin();
        if (!s.layout.outside(glm::vec3(o.x(), o.y(), o.z()))) continue;
        const int n = static_cast<int>(j);
        b->setWorldTransform(
            btTransform(btQuaternion::getIdentity(), bt(s.layout.sphere_start(n))));
        b->setLinearVelocity(bt(s.layout.sphere_velocity(n)));
        b->setAngularVelocity(btVector3(0, 0, 0));
        // Wakes a sphere that Bullet may have put to sleep.
        b->activate(true);
    }
    s.world.stepSimulation(seconds, 0);
}

// Includes the floor: 1 + 50 + 300 = 351 by default.
std::size_t BarePhysics::body_count() const {
    return impl_->objects.size();
}

int BarePhysics::touching_pairs() const {
    int count = 0;
    for (int i = 0; i < impl_->dispatcher.getNumManifolds(); ++i) {
        // Overlapping bounds alone can create a manifold, so those without contact points are
        // skipped.
        if (impl_->dispatcher.getManifoldByIndexInternal(i)->getNumContacts() > 0) ++count;
    }
    return count;
}

}  // namespace bench_physics
