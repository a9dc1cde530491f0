#include "bare_level.h"

#include <btBulletDynamicsCommon.h>

namespace bench_physics {

namespace {
btVector3 bt(const glm::vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
btQuaternion bt(const glm::quat& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}

// What a query sees: the layers it asks for, and not the character it ignores (its user
// pointer is the character's object; the statics' is null).
bool seen(const btBroadphaseProxy* proxy, const engine::physics::QueryFilter& filter) {
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const auto bits = static_cast<engine::physics::LayerMask>(object->getUserIndex());
    return (bits & filter.layers) != 0 &&
           (filter.ignore == nullptr || object->getUserPointer() != filter.ignore);
}

struct Ray : btCollisionWorld::ClosestRayResultCallback {
    const engine::physics::QueryFilter& filter;
    Ray(const btVector3& from, const btVector3& to, const engine::physics::QueryFilter& f)
        : ClosestRayResultCallback(from, to), filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return seen(proxy, filter); }
};

struct Sweep : btCollisionWorld::ClosestConvexResultCallback {
    const engine::physics::QueryFilter& filter;
    Sweep(const btVector3& from, const btVector3& to, const engine::physics::QueryFilter& f)
        : ClosestConvexResultCallback(from, to), filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return seen(proxy, filter); }
};

struct CountAll : btCollisionWorld::ContactResultCallback {
    const engine::physics::QueryFilter& filter;
    explicit CountAll(const engine::physics::QueryFilter& f) : filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override { return seen(proxy, filter); }
    int touching = 0;
    btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        ++touching;
        return 0;
    }
};
}  // namespace

struct BareLevel::Impl {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    std::vector<btCollisionObject*> capsules;
    std::vector<btVector3> placed;
    btSphereShape query_sphere{0.5f};

    ~Impl() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }

    btCollisionObject* add(std::unique_ptr<btCollisionShape> shape, const btTransform& at,
                           bool kinematic, engine::physics::LayerMask layer,
                           const engine::GameObject* owner) {
        auto object = std::make_unique<btCollisionObject>();
        object->setCollisionShape(shape.get());
        object->setUserIndex(static_cast<int>(layer));
        object->setUserPointer(const_cast<engine::GameObject*>(owner));
        object->setWorldTransform(at);
        if (kinematic) {
            object->setCollisionFlags(object->getCollisionFlags() |
                                      btCollisionObject::CF_KINEMATIC_OBJECT);
            object->forceActivationState(DISABLE_DEACTIVATION);
        }
        // Nothing here moves by itself, so no pair of them needs a contact: static and
        // kinematic objects are kept from pairing, as Bullet files them, and only queries meet
        // them.
        world.addCollisionObject(object.get(), btBroadphaseProxy::StaticFilter,
                                 btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
        btCollisionObject* raw = object.get();
        shapes.push_back(std::move(shape));
        objects.push_back(std::move(object));
        return raw;
    }
};

BareLevel::BareLevel(const std::vector<BareShape>& statics, const std::vector<BareShape>& capsules,
                     const std::vector<const engine::GameObject*>& characters)
    : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.world.setForceUpdateAllAabbs(false);
    for (const BareShape& b : statics) {
        std::unique_ptr<btCollisionShape> shape;
        switch (b.kind) {
            case BareShape::Kind::Box:
                shape = std::make_unique<btBoxShape>(bt(b.half));
                break;
            case BareShape::Kind::Sphere:
                shape = std::make_unique<btSphereShape>(b.radius);
                break;
            case BareShape::Kind::Capsule:
                shape = std::make_unique<btCapsuleShape>(b.radius,
                                                         std::max(0.0f, b.height - 2 * b.radius));
                break;
            case BareShape::Kind::Plane:
                shape = std::make_unique<btStaticPlaneShape>(btVector3(0, 1, 0), 0.0f);
                break;
        }
        s.add(std::move(shape), btTransform(bt(b.rotation), bt(b.position)), false, b.layer,
              nullptr);
    }
    for (std::size_t i = 0; i < capsules.size() && i < characters.size(); ++i) {
        const BareShape& c = capsules[i];
        s.capsules.push_back(s.add(
            std::make_unique<btCapsuleShape>(c.radius, std::max(0.0f, c.height - 2 * c.radius)),
            btTransform::getIdentity(), true, c.layer, characters[i]));
    }
    s.placed.assign(s.capsules.size(), btVector3(1e9f, 1e9f, 1e9f));
}

BareLevel::~BareLevel() = default;

void BareLevel::place(const std::vector<glm::vec3>& centres) {
    Impl& s = *impl_;
    for (std::size_t i = 0; i < s.capsules.size() && i < centres.size(); ++i) {
        const btVector3 at = bt(centres[i]);
        if (at == s.placed[i]) continue;
        s.placed[i] = at;
        s.capsules[i]->setWorldTransform(btTransform(btQuaternion::getIdentity(), at));
        s.world.updateSingleAabb(s.capsules[i]);
    }
}

void BareLevel::step(float seconds) {
    impl_->world.stepSimulation(seconds, 0);
}

int BareLevel::replay(const std::vector<engine::physics::PhysicsWorld::QueryRecord>& queries) {
    using Kind = engine::physics::PhysicsWorld::QueryRecord::Kind;
    Impl& s = *impl_;
    int hits = 0;
    for (const auto& q : queries) {
        const btVector3 from = bt(q.from);
        const btVector3 to = bt(q.to);
        switch (q.kind) {
            case Kind::Ray: {
                Ray callback(from, to, q.filter);
                s.world.rayTest(from, to, callback);
                hits += callback.hasHit() ? 1 : 0;
                break;
            }
            case Kind::SweepCapsule:
            case Kind::SweepSphere: {
                btCapsuleShape capsule(q.radius, std::max(0.0f, q.height - 2 * q.radius));
                btSphereShape sphere(q.radius);
                const btConvexShape* shape = q.kind == Kind::SweepCapsule
                                                 ? static_cast<btConvexShape*>(&capsule)
                                                 : static_cast<btConvexShape*>(&sphere);
                Sweep callback(from, to, q.filter);
                s.world.convexSweepTest(shape, btTransform(btQuaternion::getIdentity(), from),
                                        btTransform(btQuaternion::getIdentity(), to), callback);
                hits += callback.hasHit() ? 1 : 0;
                break;
            }
            case Kind::OverlapSphere: {
                btSphereShape sphere(q.radius);
                btCollisionObject probe;
                probe.setCollisionShape(&sphere);
                probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), from));
                CountAll callback(q.filter);
                s.world.contactTest(&probe, callback);
                hits += callback.touching;
                break;
            }
        }
    }
    return hits;
}

std::size_t BareLevel::object_count() const {
    return impl_->objects.size();
}

}  // namespace bench_physics
