#include "platform/physics/physics_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <tuple>
#include <utility>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/physics/bullet_math.h"
#include "platform/physics/collider.h"

namespace engine::physics {

using detail::Pose;
using detail::to_bt;
using detail::to_glm;

namespace detail {

// The physics piece's own view of colliders and bodies.
struct PhysicsAccess {
    static std::uint64_t number(const Collider& c) { return c.id_; }
    // flush and the building of a body both use this rule and must agree. Otherwise flush could
    // clear the build mark of a collider that the body then leaves out, and it would end up with
    // no collision object at all.
    static bool joins_body(const Collider& c) { return !c.trigger_ && c.can_join_body(); }
};

}  // namespace detail

namespace {

using detail::PhysicsAccess;

// Set by awake and cleared by on_destroy. While it is set, a second PhysicsWorld stays out of use.
PhysicsWorld* g_world = nullptr;

// A pair touches when one of its contact points is closer than this (metres), or when the
// solver pushed them apart at a point (it acts on points a little apart, before they meet).
constexpr float kContactMargin = 0.01f;
// Rays and sweeps longer than this are cut (metres).
constexpr float kLongestQuery = 10000.0f;

// What a collision object in the world stands for (its user index; the user pointer is it).
constexpr int kColliderProxy = 1;
// The user pointer is a void*, so this index is the only record of whether it must be cast back to
// a Collider or to a Rigidbody.
constexpr int kBodyProxy = 2;

// The collider behind a collision object, for the given child of a compound.
Collider* collider_of(const btCollisionObject* object, int child) {
    void* owner = object->getUserPointer();
    // An object without an owner, such as the temporary one of an overlap query, stands for no
    // collider.
    if (owner == nullptr) return nullptr;
    if (object->getUserIndex() == kColliderProxy) return static_cast<Collider*>(owner);
    if (object->getUserIndex() != kBodyProxy) return nullptr;
    const auto& parts = static_cast<Rigidbody*>(owner)->colliders();
    if (parts.empty()) return nullptr;
    // A body with one centred collider uses that shape directly and reports no child, so -1 means
    // the first part. In a compound the child number equals the place in colliders(), because
    // build adds the children in that order.
    if (child < 0 || child >= static_cast<int>(parts.size())) return parts.front();
    return parts[static_cast<std::size_t>(child)];
}

GameObject* object_of(const btCollisionObject* object) {
    void* owner = object->getUserPointer();
    if (owner == nullptr) return nullptr;
    // The void* must first become the exact type that was stored. Only then can the compiler
    // adjust it to the Component base.
    return &static_cast<Component*>(object->getUserIndex() == kColliderProxy
                                        ? static_cast<Component*>(static_cast<Collider*>(owner))
                                        : static_cast<Component*>(static_cast<Rigidbody*>(owner)))
                ->game_object();
}

// Whether a query sees this collision object at all.
bool visible(const btBroadphaseProxy* proxy, const QueryFilter& filter, bool triggers) {
    // Only the query's mask counts here; the collider's own collides_with mask is not asked.
    if ((static_cast<LayerMask>(proxy->m_collisionFilterGroup) & filter.layers) == 0) return false;
    const auto* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    // Triggers are told apart by CF_NO_CONTACT_RESPONSE, which build sets from the collider's
    // trigger flag.
    if (!triggers && !object->hasContactResponse()) return false;
    if (filter.ignore != nullptr) {
        const GameObject* o = object_of(object);
        if (o == nullptr || o == filter.ignore || o->is_descendant_of(*filter.ignore)) {
            return false;
        }
    }
    return true;
}

// Pairs the broadphase keeps: both layers agree, not two triggers, and something that can
// report: a trigger with anything that moves, or solids of which one is a dynamic body.
struct PairFilter final : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0) return false;
        if ((p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0) return false;
        const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        const bool trigger_a = !a->hasContactResponse();
        const bool trigger_b = !b->hasContactResponse();
        if (trigger_a && trigger_b) return false;
        // A kinematic object is not static in Bullet's terms. So a kinematic solid keeps its pair
        // with a static trigger, yet gets none with a static wall under the rule below.
        if (trigger_a || trigger_b) return !(a->isStaticObject() && b->isStaticObject());
        return !a->isStaticOrKinematicObject() || !b->isStaticOrKinematicObject();
    }
};

// Keeps the nearest hit of a ray. The filter is held by reference and must outlive the callback,
// as it does in raycast.
struct RayCallback final : btCollisionWorld::RayResultCallback {
    explicit RayCallback(const QueryFilter& f) : filter(f) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return visible(proxy, filter, false);
    }
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool world_normal) override {
        // The returned fraction tells Bullet how much of the ray is still of interest, so later
        // and farther hits can be skipped early.
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        // Bullet gives the normal either in world space or in the object's frame. In the second
        // case the object's rotation brings it into the world.
        normal = world_normal
                     ? r.m_hitNormalLocal
                     : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // For a compound Bullet puts the child's number in m_triangleIndex. collider_of turns it
        // into the part that was hit.
        child = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
        return r.m_hitFraction;
    }
    const QueryFilter& filter;
    btVector3 normal{0, 0, 0};
    int child = -1;
};

struct SweepCallback final : btCollisionWorld::ConvexResultCallback {
    SweepCallback(const QueryFilter& f, const btVector3& m) : filter(f), motion(m) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return visible(proxy, filter, false);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool world_normal) override {
        btVector3 n = world_normal ? r.m_hitNormalLocal
                                   : r.m_hitCollisionObject->getWorldTransform().getBasis() *
                                         r.m_hitNormalLocal;
        // Surfaces the shape only grazes or moves away from do not stop it.
        if (n.dot(motion) >= -1e-6f * motion.length()) return m_closestHitFraction;
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        hit = r.m_hitCollisionObject;
        normal = n;
        // The point is already in world space despite the member's name, so it needs no transform.
        point = r.m_hitPointLocal;
        child = r.m_localShapeInfo != nullptr ? r.m_localShapeInfo->m_triangleIndex : -1;
        return r.m_hitFraction;
    }
    const QueryFilter& filter;
    btVector3 motion;
    const btCollisionObject* hit = nullptr;
    btVector3 normal{0, 0, 0};
    btVector3 point{0, 0, 0};
    int child = -1;
};

// Collects one entry for each touching contact point, so a collider may be listed several times.
// overlap_sphere removes the repeats afterwards.
struct OverlapCallback final : btCollisionWorld::ContactResultCallback {
    OverlapCallback(const QueryFilter& f, bool t, const btCollisionObject* q,
                    std::vector<Collider*>& o)
        : filter(f), triggers(t), query(q), out(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return visible(proxy, filter, triggers);
    }
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int,
                             int index0, const btCollisionObjectWrapper* w1, int,
                             int index1) override {
        if (point.getDistance() > 1e-4f) return 0;
        // Bullet may hand over the two objects in either order. The child index has to be taken
        // from the same side as the other object.
        const bool first_is_query = w0->getCollisionObject() == query;
        const btCollisionObject* other =
            first_is_query ? w1->getCollisionObject() : w0->getCollisionObject();
        if (Collider* c = collider_of(other, first_is_query ? index1 : index0)) out.push_back(c);
        return 0;
    }
    const QueryFilter& filter;
    bool triggers;
    const btCollisionObject* query;
    std::vector<Collider*>& out;
};

// Orders by the object's creation number, then by the collider's registration number for two
// colliders on one object. Two different numbered colliders never compare equal, which the removal
// of duplicates after sorting relies on.
bool by_creation(const Collider* a, const Collider* b) {
    const auto ca = a->game_object().creation_number();
    const auto cb = b->game_object().creation_number();
    return ca != cb ? ca < cb : PhysicsAccess::number(*a) < PhysicsAccess::number(*b);
}

void hash_bytes(std::uint64_t& h, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        // FNV-1a order: the byte is mixed in first, then multiplied by the 64-bit FNV prime. The
        // result depends on the order in which values are fed in.
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
}

void hash_vector(std::uint64_t& h, const btVector3& v) {
    // A btVector3 stores a fourth float that means nothing here. Copying the three that count
    // keeps it out of the hash.
    float values[3] = {v.x(), v.y(), v.z()};
    hash_bytes(h, values, sizeof values);
}

template <class F>
void guarded_call(Component& c, const char* moment, F&& call) {
    // An exception from a component's callback ends here. The remaining components still get their
    // call, and step still reaches the line that clears `stepping`.
    try {
        call();
    } catch (const std::exception& e) {
        log().error("Exception in " + c.type_name() + "." + moment + " on '" +
                    c.game_object().name() + "': " + e.what());
    } catch (...) {
        log().error("Exception in " + c.type_name() + "." + moment + " on '" +
                    c.game_object().name() + "': unknown exception");
    }
}

}  // namespace

// ---- State ------------------------------------------------------------------------------------

struct PhysicsWorld::Impl {
    // A touching pair in one step; `a` has the lower world number.
    struct Contact {
        std::uint64_t lo = 0;
        std::uint64_t hi = 0;
        bool trigger = false;
        float distance = 0;
        // Plain pointers are enough although contacts are kept between steps: remove erases the
        // pairs of a collider before it leaves the world.
        Collider* a = nullptr;
        Collider* b = nullptr;
        glm::vec3 point{0.0f};
        glm::vec3 normal{0.0f};  // from b towards a

        // The trigger flag is part of the key, so a touching pair that turns from trigger to solid
        // counts as two pairs: the old one exits and the new one enters as a collision.
        auto key() const { return std::tie(lo, hi, trigger); }
    };
    // The order matters: the kind is compared first in an event's key, so a step delivers trigger
    // exits, then trigger enters, then collisions.
    enum class Kind : std::uint8_t { TriggerExit, TriggerEnter, CollisionEnter };
    // An event to deliver; `a` is on the object with the lower creation number.
    struct Event {
        Kind kind = Kind::TriggerEnter;
        bool one_sided = false;  // only `a` hears of it: `b` has left the world
        std::uint64_t first = 0, second = 0, lo = 0, hi = 0;
        // References instead of plain pointers, since an earlier callback in the same step may
        // destroy either collider. deliver tests them before use.
        Ref<Collider> a;
        Ref<Collider> b;
        glm::vec3 point{0.0f};
        glm::vec3 normal{0.0f};             // from b towards a
        glm::vec3 relative_velocity{0.0f};  // a's minus b's

        auto key() const { return std::tie(kind, first, second, lo, hi); }
    };
    // Shared between the world and the hook's lambda. Clearing `world` makes a hook that outlives
    // the world do nothing.
    struct HookTarget {
        PhysicsWorld* world = nullptr;
    };

    // `world` keeps pointers to this and the next three members. They must stay declared before
    // it, because members are destroyed in reverse order and the world has to go first.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    PairFilter pair_filter;

    // In the order they came into the world.
    std::vector<Collider*> colliders;
    std::vector<Rigidbody*> bodies;
    // Raised before use, so the first number is 1 and 0 can mean that none was given. Numbers are
    // never handed out twice.
    std::uint64_t next_number = 0;
    // Something waits to be built. While it is false flush returns at once, so calling it before
    // every query costs little.
    bool dirty = false;
    // Set for the whole of step, callbacks included. It keeps step from being entered again and
    // on_destroy from removing the hook that is running.
    bool stepping = false;
    std::shared_ptr<HookTarget> hook_target = std::make_shared<HookTarget>();

    std::vector<Contact> pairs;     // touching after the last step, sorted by key
    std::vector<Contact> current;   // being gathered
    std::vector<Event> departures;  // trigger exits of colliders that left the world
    std::vector<Event> events;
    std::vector<Collider*> scratch;
    std::vector<Rigidbody*> pushed;

    // A joint between two bodies: its frames in each body's own frame once first made.
    struct Joint {
        Rigidbody* a = nullptr;
        Rigidbody* b = nullptr;
        glm::vec3 pivot{0.0f};
        glm::vec3 axis{1.0f, 0.0f, 0.0f};
        float swing = 0.5f;
        float twist = 0.3f;
        // The frames are worked out once and kept. When either body is rebuilt, the joint comes
        // back with its first rest pose and not with the pose the bodies happen to have then.
        bool framed = false;
        btTransform frame_a = btTransform::getIdentity();
        btTransform frame_b = btTransform::getIdentity();
        btConeTwistConstraint* built = nullptr;
    };
    std::vector<Joint> joints;  // in the order they were made

    // Takes away only the Bullet constraint and keeps the record, so flush can make it again. The
    // constraint refers to both bodies and has to go before either of them is deleted.
    void drop(Joint& j) {
        if (j.built == nullptr) return;
        world.removeConstraint(j.built);
        delete j.built;
        j.built = nullptr;
    }

    Impl() {
        world.setGravity(btVector3(0, -9.81f, 0));
        // Static colliders never move by themselves; moved ones are updated where they move.
        world.setForceUpdateAllAabbs(false);
        world.getPairCache()->setOverlapFilterCallback(&pair_filter);
    }

    Event make_event(Kind kind, Collider* a, Collider* b, const glm::vec3& point,
                     const glm::vec3& normal) const {
        Event e;
        e.kind = kind;
        glm::vec3 n = normal;
        // The contact is sorted by registration number but events by creation number, so the sides
        // may have to change places. The normal points from b to a and is turned round with them;
        // the relative velocity is taken after the swap.
        if (by_creation(b, a)) {
            std::swap(a, b);
            n = -n;
        }
        e.first = a->game_object().creation_number();
        e.second = b->game_object().creation_number();
        e.lo = PhysicsAccess::number(*a);
        e.hi = PhysicsAccess::number(*b);
        e.a = a;
        e.b = b;
        e.point = point;
        e.normal = n;
        e.relative_velocity = velocity_of(*a) - velocity_of(*b);
        return e;
    }

    static glm::vec3 velocity_of(const Collider& c) {
        // The solver has already changed the body's velocity when events are made. A ball that
        // falls at 5 m/s onto a floor reports that speed here and not the near zero left after the
        // impact.
        if (Rigidbody* b = c.attached_rigidbody()) return b->pre_step_velocity_;
        return c.motion_velocity_;
    }
};

// ---- The engine's world -----------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}

PhysicsWorld::~PhysicsWorld() {
    // on_destroy clears primary_, so a world that was already shut down is not taken apart a
    // second time.
    if (primary_) on_destroy();
}

PhysicsWorld& PhysicsWorld::of(Engine& engine) {
    // The world is made on first demand, on an object of its own that is marked to stay through
    // scene loads.
    if (g_world != nullptr) return *g_world;
    GameObject& holder = engine.create_object("PhysicsWorld");
    engine.dont_destroy_on_load(holder);
    return holder.add_component<PhysicsWorld>();
}

PhysicsWorld* PhysicsWorld::current() noexcept {
    return g_world;
}

void PhysicsWorld::awake() {
    // A second world returns before it becomes primary or gets a hook. Its add and step then do
    // nothing, as both test primary_.
    if (g_world != nullptr && g_world != this) {
        log().error("The engine has a physics world already; the PhysicsWorld on '" +
                    game_object().name() + "' takes no part");
        return;
    }
    g_world = this;
    primary_ = true;
    impl_->hook_target->world = this;
    Engine* e = &engine();
    // The lambda holds a share of hook_target and not the world itself, so it can still run after
    // the world is gone.
    hook_ = e->add_hook(Hook::FixedStep, [target = impl_->hook_target, e] {
        if (target->world != nullptr)
            target->world->step(static_cast<float>(e->time().fixed_delta));
    });
}

void PhysicsWorld::on_destroy() {
    if (!primary_) return;
    primary_ = false;
    if (g_world == this) g_world = nullptr;
    impl_->hook_target->world = nullptr;
    // A hook is never taken away while it runs (a contact callback may destroy the world).
    if (!impl_->stepping) engine().remove_hook(hook_);
    // The order of the teardown follows who points at whom: constraints refer to bodies, and
    // bodies to the colliders' shapes. So joints go first, bodies next and shapes last.
    Impl& s = *impl_;
    for (Impl::Joint& j : s.joints) s.drop(j);
    s.joints.clear();
    for (Rigidbody* b : s.bodies) {
        unbuild(*b);
        b->world_ = nullptr;
        // unbuild has just marked the body for building, which must not stay set once it belongs
        // to no world.
        b->needs_build_ = false;
    }
    for (Collider* c : s.colliders) {
        if (c->proxy_ != nullptr) {
            s.world.removeCollisionObject(c->proxy_);
            delete c->proxy_;
            c->proxy_ = nullptr;
        }
        delete c->shape_;
        c->shape_ = nullptr;
        c->body_ = nullptr;
        c->world_ = nullptr;
        c->needs_build_ = false;
    }
    s.bodies.clear();
    s.colliders.clear();
    s.pairs.clear();
    // `events` is left alone. When a callback destroys the world, deliver still holds a reference
    // into that list and clears it itself.
    s.departures.clear();
}

glm::vec3 PhysicsWorld::gravity() const {
    return to_glm(impl_->world.getGravity());
}

void PhysicsWorld::set_gravity(const glm::vec3& gravity) {
    if (!detail::finite(gravity)) return;
    impl_->world.setGravity(to_bt(gravity));
    // Bullet's own setGravity passes over sleeping bodies. A box asleep on the floor is given the
    // new value here and woken, or it would stay put after gravity turned upwards.
    for (Rigidbody* b : impl_->bodies) {
        if (b->body_ != nullptr && b->use_gravity_ && !b->kinematic_) {
            b->body_->setGravity(to_bt(gravity));
            b->body_->activate(true);
        }
    }
}

std::size_t PhysicsWorld::collider_count() const noexcept {
    return impl_->colliders.size();
}

std::size_t PhysicsWorld::body_count() const noexcept {
    return impl_->bodies.size();
}

// ---- Coming and going -------------------------------------------------------------------------

void PhysicsWorld::add(Collider& c) {
    if (!primary_ || c.world_ != nullptr) return;
    c.world_ = this;
    // The number is given once and kept when the collider is disabled and enabled again, so its
    // place in sorted results does not change.
    if (c.id_ == 0) c.id_ = ++impl_->next_number;
    impl_->colliders.push_back(&c);
    // Nothing is made in Bullet yet. Settings changed before the next flush therefore cost no
    // second build.
    c.needs_build_ = true;
    impl_->dirty = true;
}

void PhysicsWorld::remove(Collider& c) {
    if (c.world_ != this) return;
    Impl& s = *impl_;
    // Its trigger pairs end: the other side hears of it after the next step, if this collider
    // still exists then.
    std::erase_if(s.pairs, [&](const Impl::Contact& p) {
        if (p.a != &c && p.b != &c) return false;
        if (p.trigger) {
            Collider* other = p.a == &c ? p.b : p.a;
            // Here `a` is the collider that stays, whatever the creation numbers say, because
            // deliver calls only `a` for a one-sided event.
            Impl::Event e;
            e.kind = Impl::Kind::TriggerExit;
            e.one_sided = true;
            e.first = other->game_object().creation_number();
            e.second = c.game_object().creation_number();
            e.lo = other->id_;
            e.hi = c.id_;
            e.a = other;
            e.b = &c;
            s.departures.push_back(std::move(e));
        }
        // Solid pairs are dropped without an event, as there is no callback for the end of a
        // collision.
        return true;
    });
    // The body uses this collider's shape, directly or in a compound, so it has to go before the
    // shape is deleted. The next flush builds it again from the remaining parts; this one is left
    // out since its world_ is null by then.
    if (c.body_ != nullptr) unbuild(*c.body_);
    if (c.proxy_ != nullptr) {
        s.world.removeCollisionObject(c.proxy_);
        delete c.proxy_;
        c.proxy_ = nullptr;
    }
    delete c.shape_;
    c.shape_ = nullptr;
    c.needs_build_ = false;
    c.world_ = nullptr;
    std::erase(s.colliders, &c);
}

void PhysicsWorld::add(Rigidbody& b) {
    if (!primary_ || b.world_ != nullptr) return;
    // An object can have only one body in the world. A second Rigidbody is refused and keeps a
    // null world_, so the other functions pass it by.
    for (Rigidbody* other : b.game_object().get_components<Rigidbody>()) {
        if (other != &b && other->world_ == this) {
            log().error("'" + b.game_object().name() +
                        "' has a Rigidbody in the world already; another one takes no part");
            return;
        }
    }
    b.world_ = this;
    if (b.id_ == 0) b.id_ = ++impl_->next_number;
    impl_->bodies.push_back(&b);
    b.needs_build_ = true;
    impl_->dirty = true;
}

void PhysicsWorld::remove(Rigidbody& b) {
    if (b.world_ != this) return;
    // Leaving the world ends the body's joints for good, unlike unbuild, which keeps their records
    // for the next build.
    unjoin(b);
    // Its colliders stay, on their own.
    for (Collider* c : b.parts_) c->needs_build_ = true;
    unbuild(b);
    b.world_ = nullptr;
    b.needs_build_ = false;
    std::erase(impl_->bodies, &b);
    impl_->dirty = true;
}

// Frees what Bullet holds but keeps the collider's registration, number and touching pairs. A pair
// that still touches after the rebuild is therefore not reported as new.
void PhysicsWorld::unbuild(Collider& c) {
    if (c.world_ != this) return;
    if (c.body_ != nullptr) unbuild(*c.body_);
    if (c.proxy_ != nullptr) {
        impl_->world.removeCollisionObject(c.proxy_);
        delete c.proxy_;
        c.proxy_ = nullptr;
    }
    delete c.shape_;
    c.shape_ = nullptr;
    c.needs_build_ = true;
    impl_->dirty = true;
}

void PhysicsWorld::unbuild(Rigidbody& b) {
    if (b.body_ == nullptr) return;
    for (Impl::Joint& j : impl_->joints) {
        if (j.a == &b || j.b == &b) impl_->drop(j);
    }
    // The velocities are saved here and given back by build, so a body keeps moving through a
    // change of its colliders or scale.
    b.velocity_ = to_glm(b.body_->getLinearVelocity());
    b.angular_velocity_ = to_glm(b.body_->getAngularVelocity());
    impl_->world.removeCollisionObject(b.body_);
    delete b.body_;
    b.body_ = nullptr;
    // Only a compound or empty shape belongs to the body. The parts' shapes stay with their
    // colliders and are used again by the next build.
    delete b.own_shape_;
    b.own_shape_ = nullptr;
    for (Collider* c : b.parts_) c->body_ = nullptr;
    b.parts_.clear();
    b.needs_build_ = true;
    impl_->dirty = true;
}

// Builds whatever is marked, bodies before lone colliders and joints last, since a joint needs
// both of its bodies in place. Step and the queries call it first, so they see colliders added or
// changed a moment ago.
void PhysicsWorld::flush() {
    Impl& s = *impl_;
    if (!s.dirty) return;
    s.dirty = false;
    // A solid collider waiting for its place goes into its object's body, if it has one.
    for (Collider* c : s.colliders) {
        if (!c->needs_build_ || !PhysicsAccess::joins_body(*c)) continue;
        Rigidbody* b = c->game_object().get_component<Rigidbody>();
        if (b != nullptr && b->world_ == this) {
            b->needs_build_ = true;
            // Cleared here so that the loop over lone colliders does not also give it a proxy. The
            // body's build takes it in instead.
            c->needs_build_ = false;
        }
    }
    for (Rigidbody* b : s.bodies) {
        if (b->needs_build_) build(*b);
    }
    for (Collider* c : s.colliders) {
        if (c->needs_build_) build(*c);
    }
    for (Impl::Joint& j : s.joints) {
        // A joint whose bodies are not both built waits for a later flush.
        if (j.built != nullptr || j.a->body_ == nullptr || j.b->body_ == nullptr) continue;
        if (!j.framed) {
            // The twist axis is the frames' x; both frames sit at the pivot, turned alike.
            const glm::vec3 x = glm::normalize(j.axis);
            // The helper must not be parallel to the axis, or the cross product would vanish. For
            // an axis of (0, 1, 0) it is (1, 0, 0), which gives z = (0, 0, -1) and y = (1, 0, 0).
            const glm::vec3 helper = std::abs(x.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
            const glm::vec3 z = glm::normalize(glm::cross(x, helper));
            const glm::vec3 y = glm::cross(z, x);
            // btMatrix3x3 takes its values row by row, so the three axes stand here as columns.
            const btMatrix3x3 basis(x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z);
            const btTransform at(basis, to_bt(j.pivot));
            // Puts the shared world frame into each body's own frame. At this moment both describe
            // the same place, so the joint starts at rest.
            j.frame_a = j.a->body_->getCenterOfMassTransform().inverse() * at;
            j.frame_b = j.b->body_->getCenterOfMassTransform().inverse() * at;
            j.framed = true;
        }
        j.built = new btConeTwistConstraint(*j.a->body_, *j.b->body_, j.frame_a, j.frame_b);
        j.built->setLimit(j.swing, j.swing, j.twist);
        s.world.addConstraint(j.built, /*disableCollisionsBetweenLinkedBodies=*/true);
    }
}

void PhysicsWorld::join(Rigidbody& a, Rigidbody& b, const glm::vec3& pivot, const glm::vec3& axis,
                        float swing, float twist) {
    if (&a == &b || a.world_ != this || b.world_ != this) return;
    const float length = glm::length(axis);
    // Written as a negation so that a NaN length is refused too. Any infinite or NaN coordinate
    // makes the sum non-finite, which covers the pivot in one test.
    if (!(length > 1e-6f) || !std::isfinite(pivot.x + pivot.y + pivot.z)) return;
    Impl::Joint j;
    j.a = &a;
    j.b = &b;
    j.pivot = pivot;
    j.axis = axis / length;
    // The limits are in radians; 3 lies just under half a turn.
    j.swing = std::clamp(swing, 0.0f, 3.0f);
    j.twist = std::clamp(twist, 0.0f, 3.0f);
    impl_->joints.push_back(j);
    impl_->dirty = true;
}

void PhysicsWorld::unjoin(Rigidbody& body) {
    auto& joints = impl_->joints;
    for (Impl::Joint& j : joints) {
        // The constraint is freed first, because erasing the record alone would leave it in
        // Bullet's world with a pointer to the body.
        if (j.a == &body || j.b == &body) impl_->drop(j);
    }
    std::erase_if(joints, [&](const Impl::Joint& j) { return j.a == &body || j.b == &body; });
}

std::size_t PhysicsWorld::joint_count() const noexcept {
    return impl_->joints.size();
}

bool PhysicsWorld::refit(Collider& c, bool reshape) {
    if (c.world_ != this || c.proxy_ == nullptr || c.body_ != nullptr || c.shape_ == nullptr ||
        c.needs_build_)
        return false;
    const glm::mat4 m = c.game_object().world_matrix();
    const Pose pose = detail::decompose(m);
    if (detail::scale_changed(pose.scale, c.shape_scale_) ||
        (reshape && !c.reshape(*c.shape_, pose.scale)))
        return false;
    const btTransform placed = detail::transform_of(pose, c.center_);
    c.proxy_->setWorldTransform(placed);
    c.proxy_->setInterpolationWorldTransform(placed);
    impl_->world.updateSingleAabb(c.proxy_);
    c.synced_ = m;
    c.synced_stamp_ = c.game_object().world_stamp();
    return true;
}

void PhysicsWorld::build(Collider& c) {
    Impl& s = *impl_;
    const glm::mat4 m = c.game_object().world_matrix();
    const Pose pose = detail::decompose(m);
    if (c.shape_ != nullptr && detail::scale_changed(pose.scale, c.shape_scale_)) {
        delete c.shape_;
        c.shape_ = nullptr;
    }
    if (c.shape_ == nullptr) {
        c.shape_scale_ = pose.scale;
        c.shape_ = c.make_shape(pose.scale);
    }
    auto* proxy = new btCollisionObject();
    proxy->setCollisionShape(c.shape_);
    proxy->setWorldTransform(detail::transform_of(pose, c.center_));
    int flags =
        c.moved_ ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    if (c.trigger_) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    proxy->setCollisionFlags(flags);
    // A static collider never wakes; a moving one never sleeps.
    proxy->forceActivationState(c.moved_ ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
    proxy->setFriction(c.friction_);
    proxy->setRestitution(c.restitution_);
    proxy->setUserIndex(kColliderProxy);
    proxy->setUserPointer(&c);
    s.world.addCollisionObject(proxy, static_cast<int>(layer_bit(c.layer_)),
                               static_cast<int>(c.collides_with_));
    c.proxy_ = proxy;
    c.synced_ = m;
    c.synced_stamp_ = c.game_object().world_stamp();
    c.motion_velocity_ = glm::vec3(0.0f);
    c.needs_build_ = false;
}

void PhysicsWorld::build(Rigidbody& b) {
    Impl& s = *impl_;
    unbuild(b);
    GameObject& o = b.game_object();
    const glm::mat4 m = o.world_matrix();
    const Pose pose = detail::decompose(m);
    for (const auto& component : o.components()) {
        auto* c = dynamic_cast<Collider*>(component.get());
        if (c == nullptr || !c->alive() || c->world_ != this || !PhysicsAccess::joins_body(*c))
            continue;
        if (c->proxy_ != nullptr) {
            s.world.removeCollisionObject(c->proxy_);
            delete c->proxy_;
            c->proxy_ = nullptr;
        }
        if (c->shape_ != nullptr && detail::scale_changed(pose.scale, c->shape_scale_)) {
            delete c->shape_;
            c->shape_ = nullptr;
        }
        if (c->shape_ == nullptr) {
            c->shape_scale_ = pose.scale;
            c->shape_ = c->make_shape(pose.scale);
        }
        c->body_ = &b;
        c->needs_build_ = false;
        b.parts_.push_back(c);
    }

    btCollisionShape* shape = nullptr;
    if (b.parts_.size() == 1 && b.parts_.front()->center_ == glm::vec3(0.0f)) {
        shape = b.parts_.front()->shape_;
    } else if (!b.parts_.empty()) {
        auto* compound = new btCompoundShape(false, static_cast<int>(b.parts_.size()));
        for (Collider* c : b.parts_) {
            btTransform local(btQuaternion::getIdentity(), to_bt(c->center_ * pose.scale));
            compound->addChildShape(local, c->shape_);
        }
        shape = b.own_shape_ = compound;
    } else {
        shape = b.own_shape_ = new btEmptyShape();
    }

    const bool dynamic = !b.kinematic_;
    const float mass = dynamic ? b.mass_ : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (dynamic) {
        if (b.parts_.empty()) {
            inertia = btVector3(1, 1, 1) * (0.1f * mass);  // as a ball of half a metre
        } else {
            shape->calculateLocalInertia(mass, inertia);
        }
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    info.m_startWorldTransform = detail::transform_of(pose, glm::vec3(0.0f));
    info.m_linearDamping = b.linear_damping_;
    info.m_angularDamping = b.angular_damping_;
    if (!b.parts_.empty()) {
        info.m_friction = b.parts_.front()->friction_;
        info.m_restitution = b.parts_.front()->restitution_;
    }
    auto* body = new btRigidBody(info);
    if (!dynamic) {
        body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                                btCollisionObject::CF_KINEMATIC_OBJECT);
        body->forceActivationState(DISABLE_DEACTIVATION);
    } else {
        if (!b.use_gravity_) {
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(btVector3(0, 0, 0));
        }
        if (b.freeze_rotation_) body->setAngularFactor(0);
        body->setLinearVelocity(to_bt(b.velocity_));
        body->setAngularVelocity(to_bt(b.angular_velocity_));
    }
    body->setUserIndex(kBodyProxy);
    body->setUserPointer(&b);
    // A body without colliders falls, but touches nothing and no query sees it.
    int group = 0;
    int mask = 0;
    if (!b.parts_.empty()) {
        group = static_cast<int>(layer_bit(b.parts_.front()->layer_));
        mask = static_cast<int>(b.parts_.front()->collides_with_);
    }
    s.world.addRigidBody(body, group, mask);
    b.body_ = body;
    b.synced_ = m;
    b.synced_stamp_ = o.world_stamp();
    b.written_position_ = o.transform().local_position;
    b.written_rotation_ = o.transform().local_rotation;
    b.written_scale_ = o.transform().local_scale;
    b.pre_step_velocity_ = dynamic ? b.velocity_ : glm::vec3(0.0f);
    b.needs_build_ = false;
}

// ---- Stepping ---------------------------------------------------------------------------------

void PhysicsWorld::sync(float dt) {
    Impl& s = *impl_;
    for (Rigidbody* b : s.bodies) {
        btRigidBody* body = b->body_;
        if (body == nullptr) continue;
        GameObject& o = b->game_object();
        const Transform& t = std::as_const(o).transform();  // a read: marks nothing
        if (b->kinematic_) {
            // An unchanged stamp means an unchanged world matrix; a new one may still give the
            // same matrix (moved and put back).
            const std::uint64_t stamp = o.world_stamp();
            const bool same = stamp == b->synced_stamp_ || o.world_matrix() == b->synced_;
            b->synced_stamp_ = stamp;
            if (same) {
                body->setLinearVelocity(btVector3(0, 0, 0));
                b->pre_step_velocity_ = glm::vec3(0.0f);
                continue;
            }
            const glm::mat4 m = o.world_matrix();
            const Pose pose = detail::decompose(m);
            if (detail::scale_changed(pose.scale, detail::decompose(b->synced_).scale)) {
                build(*b);
                continue;
            }
            const glm::vec3 before = to_glm(body->getWorldTransform().getOrigin());
            body->setWorldTransform(detail::transform_of(pose, glm::vec3(0.0f)));
            b->pre_step_velocity_ = (pose.position - before) / dt;
            body->setLinearVelocity(to_bt(b->pre_step_velocity_));
            b->synced_ = m;
            s.world.updateSingleAabb(body);
            continue;
        }
        if (t.local_scale != b->written_scale_) {
            build(*b);  // a new shape at the new scale, where the object is now
        } else if (t.local_position != b->written_position_ ||
                   t.local_rotation != b->written_rotation_) {
            // Moved by hand: the body goes where its object is, keeping its velocity.
            const btTransform placed =
                detail::transform_of(detail::decompose(o.world_matrix()), glm::vec3(0.0f));
            body->setWorldTransform(placed);
            body->setInterpolationWorldTransform(placed);
            body->activate(true);
            s.world.updateSingleAabb(body);
            b->written_position_ = t.local_position;
            b->written_rotation_ = t.local_rotation;
        }
        b->pre_step_velocity_ = to_glm(b->body_->getLinearVelocity());
    }
    for (Collider* c : s.colliders) {
        btCollisionObject* proxy = c->proxy_;
        if (proxy == nullptr) continue;
        // Most colliders (walls, covers, the floor) never move: their stamp says so without
        // their world matrix being read.
        const GameObject& o = c->game_object();
        const std::uint64_t stamp = o.world_stamp();
        if (stamp == c->synced_stamp_) {
            c->motion_velocity_ = glm::vec3(0.0f);
            continue;
        }
        c->synced_stamp_ = stamp;
        const glm::mat4 m = o.world_matrix();
        if (m == c->synced_) {
            c->motion_velocity_ = glm::vec3(0.0f);
            continue;
        }
        const Pose pose = detail::decompose(m);
        const glm::vec3 before = to_glm(proxy->getWorldTransform().getOrigin());
        if (!c->moved_ || detail::scale_changed(pose.scale, c->shape_scale_)) {
            // From now on it moves with its object (or it needs a shape at the new scale).
            c->moved_ = true;
            s.world.removeCollisionObject(proxy);
            delete proxy;
            c->proxy_ = nullptr;
            build(*c);
            proxy = c->proxy_;
        } else {
            const btTransform placed = detail::transform_of(pose, c->center_);
            proxy->setWorldTransform(placed);
            proxy->setInterpolationWorldTransform(placed);
            s.world.updateSingleAabb(proxy);
            c->synced_ = m;
        }
        c->motion_velocity_ = (to_glm(proxy->getWorldTransform().getOrigin()) - before) / dt;
    }
}

void PhysicsWorld::write_back() {
    for (Rigidbody* b : impl_->bodies) {
        btRigidBody* body = b->body_;
        // Sleeping bodies are passed over, so their objects keep the values last written and do
        // not creep by rounding. Kinematic bodies take their placement from the object, never the
        // other way.
        if (body == nullptr || b->kinematic_ || !body->isActive()) continue;
        const btTransform& t = body->getWorldTransform();
        const glm::vec3 position = to_glm(t.getOrigin());
        const glm::quat rotation = glm::normalize(to_glm(t.getRotation()));
        GameObject& o = b->game_object();
        Transform& local = o.transform();
        if (GameObject* parent = o.parent()) {
            const glm::mat4 pm = parent->world_matrix();
            // Turns the world position into the parent's frame: with an unrotated, unscaled parent
            // at (10, 0, 0), a body at (12, 1, 0) gets the local position (2, 1, 0).
            local.local_position = glm::vec3(glm::inverse(pm) * glm::vec4(position, 1.0f));
            local.local_rotation =
                glm::normalize(glm::inverse(detail::decompose(pm).rotation) * rotation);
        } else {
            local.local_position = position;
            local.local_rotation = rotation;
        }
        // Stored exactly as written to the transform, so the comparison in sync stays equal until
        // something else changes the object.
        b->written_position_ = local.local_position;
        b->written_rotation_ = local.local_rotation;
    }
}

void PhysicsWorld::gather() {
    // Lists the pairs that touch now, one entry each, and compares them with the list of the last
    // step to find what began and what ended.
    Impl& s = *impl_;
    s.current.clear();
    const int manifolds = s.dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = s.dispatcher.getManifoldByIndexInternal(i);
        const int points = m->getNumContacts();
        for (int k = 0; k < points; ++k) {
            const btManifoldPoint& p = m->getContactPoint(k);
            if (p.getDistance() > kContactMargin && !(p.getAppliedImpulse() > 0)) continue;
            Collider* a = collider_of(m->getBody0(), p.m_index0);
            Collider* b = collider_of(m->getBody1(), p.m_index1);
            // Bullet works with whole bodies and these are colliders, so objects that stand for
            // none are left out here.
            if (a == nullptr || b == nullptr || a == b || (a->trigger_ && b->trigger_)) continue;
            Impl::Contact c;
            c.normal = to_glm(p.m_normalWorldOnB);  // towards body 0
            // The lower number always goes first. Otherwise the same pair could appear under two
            // keys, and one contact would look like an end and a new start.
            if (a->id_ > b->id_) {
                std::swap(a, b);
                c.normal = -c.normal;
            }
            c.lo = a->id_;
            c.hi = b->id_;
            c.trigger = a->trigger_ || b->trigger_;
            c.distance = p.getDistance();
            c.a = a;
            c.b = b;
            c.point = 0.5f * (to_glm(p.getPositionWorldOnA()) + to_glm(p.getPositionWorldOnB()));
            s.current.push_back(c);
        }
    }
    // One entry a pair: its deepest point.
    std::sort(s.current.begin(), s.current.end(), [](const auto& x, const auto& y) {
        // Within one pair the smallest distance comes first, and overlap is negative: -0.03 stands
        // before 0.005. The unique call below keeps the first entry, hence the deepest point.
        return x.key() != y.key() ? x.key() < y.key() : x.distance < y.distance;
    });
    s.current.erase(std::unique(s.current.begin(), s.current.end(),
                                [](const auto& x, const auto& y) { return x.key() == y.key(); }),
                    s.current.end());

    // New pairs enter; trigger pairs that are gone exit.
    s.events.clear();
    // Exits left behind by colliders that were removed since the last gathering join this step's
    // events and are sorted in with them.
    for (auto& d : s.departures) s.events.push_back(std::move(d));
    s.departures.clear();
    std::size_t i = 0, j = 0;
    while (i < s.current.size() || j < s.pairs.size()) {
        // Both lists are sorted by key, so one walk through them finds the differences. With (1,2)
        // and (3,4) before and (1,2) and (2,5) now, (1,2) is in both and stays silent, (2,5)
        // enters, and (3,4) exits if it is a trigger pair.
        if (j == s.pairs.size() ||
            (i < s.current.size() && s.current[i].key() < s.pairs[j].key())) {
            const Impl::Contact& c = s.current[i++];
            s.events.push_back(
                s.make_event(c.trigger ? Impl::Kind::TriggerEnter : Impl::Kind::CollisionEnter, c.a,
                             c.b, c.point, c.normal));
        } else if (i == s.current.size() || s.pairs[j].key() < s.current[i].key()) {
            const Impl::Contact& c = s.pairs[j++];
            if (c.trigger) {
                s.events.push_back(
                    s.make_event(Impl::Kind::TriggerExit, c.a, c.b, c.point, c.normal));
            }
        } else {
            ++i;
            ++j;
        }
    }
    // Done before deliver, so a collider that a callback removes is erased from the very list the
    // next step compares with.
    s.pairs.swap(s.current);
    std::sort(s.events.begin(), s.events.end(),
              [](const auto& x, const auto& y) { return x.key() < y.key(); });
}

namespace {

// Calls `call` on every component of the receiver's object that exists, as long as the other
// collider does.
template <class F>
void deliver_to(Collider& receiver, const Ref<Collider>& other, const char* moment, F&& call) {
    GameObject& o = receiver.game_object();
    if (!o.alive() || !o.active_in_hierarchy()) return;
    const auto& components = o.components();
    // Components that a callback adds do not hear of the event that was under way, and the second
    // test in the loop covers a list that has become shorter.
    const std::size_t count = components.size();
    for (std::size_t k = 0; k < count && k < components.size(); ++k) {
        Component& c = *components[k];
        if (!c.alive()) continue;
        guarded_call(c, moment, [&] { call(c); });
        // A callback may destroy the other collider or the receiving object. The components that
        // follow would then be told about something that is gone.
        if (!other || !o.alive()) return;
    }
}

}  // namespace

void PhysicsWorld::deliver() {
    Impl& s = *impl_;
    // primary_ turns false when a callback destroys the world, which ends the delivery at once.
    for (std::size_t i = 0; i < s.events.size() && primary_; ++i) {
        Impl::Event& e = s.events[i];
        if (!e.a || !e.b) continue;
        switch (e.kind) {
            case Impl::Kind::TriggerExit:
                if (e.one_sided) {
                    // The collider that stayed may have left too since the event was stored, and
                    // then nobody is told.
                    if (e.a->in_world()) {
                        deliver_to(*e.a, e.b, "on_trigger_exit",
                                   [&](Component& c) { c.on_trigger_exit(*e.b); });
                    }
                    break;
                }
                deliver_to(*e.a, e.b, "on_trigger_exit",
                           [&](Component& c) { c.on_trigger_exit(*e.b); });
                // Checked again because the first side's callbacks may have destroyed either
                // collider.
                if (e.a && e.b) {
                    deliver_to(*e.b, e.a, "on_trigger_exit",
                               [&](Component& c) { c.on_trigger_exit(*e.a); });
                }
                break;
            case Impl::Kind::TriggerEnter:
                deliver_to(*e.a, e.b, "on_trigger_enter",
                           [&](Component& c) { c.on_trigger_enter(*e.b); });
                if (e.a && e.b) {
                    deliver_to(*e.b, e.a, "on_trigger_enter",
                               [&](Component& c) { c.on_trigger_enter(*e.a); });
                }
                break;
            case Impl::Kind::CollisionEnter: {
                Collision seen_by_a{e.b, e.b->attached_rigidbody(), e.point, e.normal,
                                    e.relative_velocity};
                deliver_to(*e.a, e.b, "on_collision_enter",
                           [&](Component& c) { c.on_collision_enter(seen_by_a); });
                if (e.a && e.b) {
                    // The second side sees the same contact mirrored: the normal and the relative
                    // velocity change sign, and the point stays.
                    Collision seen_by_b{e.a, e.a->attached_rigidbody(), e.point, -e.normal,
                                        -e.relative_velocity};
                    deliver_to(*e.b, e.a, "on_collision_enter",
                               [&](Component& c) { c.on_collision_enter(seen_by_b); });
                }
                break;
            }
        }
    }
    s.events.clear();
}

void PhysicsWorld::step(float seconds) {
    // A callback that calls step again is ignored, and so is a step of zero, negative or NaN
    // length, since sync divides by it.
    if (!primary_ || !(seconds > 0.0f) || impl_->stepping) return;
    Impl& s = *impl_;
    s.stepping = true;
    // The order is fixed: objects must be built before sync can place them, and the results are
    // written back before the events, so callbacks see the objects where this step left them.
    flush();
    sync(seconds);
    // With 0 substeps Bullet advances once by exactly this time. It neither splits the step nor
    // carries a remainder over to the next.
    s.world.stepSimulation(seconds, 0);
    write_back();
    gather();
    deliver();
    s.stepping = false;
    // Destroyed by a contact callback: its hook stays registered but idle (see on_destroy).
}

std::uint64_t PhysicsWorld::state_hash() const {
    // Folds each body's number, position, rotation and velocities into one value, in registration
    // order. Two runs can be compared by it, and a difference in a single bit is enough to change
    // it. A body not yet built adds its number alone.
    std::uint64_t h = 1469598103934665603ull;
    for (const Rigidbody* b : impl_->bodies) {
        hash_bytes(h, &b->id_, sizeof b->id_);
        if (b->body_ == nullptr) continue;
        const btTransform& t = b->body_->getWorldTransform();
        hash_vector(h, t.getOrigin());
        const btQuaternion q = t.getRotation();
        float rotation[4] = {q.x(), q.y(), q.z(), q.w()};
        hash_bytes(h, rotation, sizeof rotation);
        hash_vector(h, b->body_->getLinearVelocity());
        hash_vector(h, b->body_->getAngularVelocity());
    }
    return h;
}

// ---- Queries ----------------------------------------------------------------------------------

std::optional<RaycastHit> PhysicsWorld::raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                float max_distance, const QueryFilter& filter) {
    if (!detail::finite(origin) || !detail::finite(direction) || !(max_distance > 0.0f)) {
        return std::nullopt;
    }
    const float length = glm::length(direction);
    if (!(length > 1e-12f)) return std::nullopt;
    flush();
    const float distance = std::min(max_distance, kLongestQuery);
    const glm::vec3 to = origin + direction / length * distance;
    if (query_log_ != nullptr) {
        query_log_->push_back({QueryRecord::Kind::Ray, origin, to, 0.0f, 0.0f, filter});
    }
    RayCallback callback(filter);
    impl_->world.rayTest(to_bt(origin), to_bt(to), callback);
    if (!callback.hasHit()) return std::nullopt;
    Collider* c = collider_of(callback.m_collisionObject, callback.child);
    if (c == nullptr) return std::nullopt;
    RaycastHit hit;
    hit.collider = c;
    hit.distance = callback.m_closestHitFraction * distance;
    hit.point = origin + (to - origin) * callback.m_closestHitFraction;
    hit.normal = glm::normalize(to_glm(callback.normal));
    return hit;
}

void PhysicsWorld::overlap_sphere(const glm::vec3& center, float radius,
                                  std::vector<Collider*>& out, const QueryFilter& filter,
                                  bool include_triggers) {
    out.clear();
    if (!detail::finite(center) || !(radius > 0.0f) || !std::isfinite(radius)) return;
    flush();
    btSphereShape sphere(radius);
    btCollisionObject query;
    query.setCollisionShape(&sphere);
    query.setWorldTransform(btTransform(btQuaternion::getIdentity(), to_bt(center)));
    if (query_log_ != nullptr) {
        query_log_->push_back(
            {QueryRecord::Kind::OverlapSphere, center, center, radius, 0.0f, filter});
    }
    OverlapCallback callback(filter, include_triggers, &query, out);
    impl_->world.contactTest(&query, callback);
    std::sort(out.begin(), out.end(), by_creation);
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

std::vector<Collider*> PhysicsWorld::overlap_sphere(const glm::vec3& center, float radius,
                                                    const QueryFilter& filter,
                                                    bool include_triggers) {
    std::vector<Collider*> out;
    overlap_sphere(center, radius, out, filter, include_triggers);
    return out;
}

std::optional<SweepHit> PhysicsWorld::sweep(const btConvexShape& shape, const glm::vec3& from,
                                            const glm::vec3& to, const QueryFilter& filter) {
    if (!detail::finite(from) || !detail::finite(to)) return std::nullopt;
    glm::vec3 path = to - from;
    float length = glm::length(path);
    if (!(length > 1e-7f)) return std::nullopt;
    glm::vec3 end = to;
    if (length > kLongestQuery) {
        path *= kLongestQuery / length;
        length = kLongestQuery;
        end = from + path;
    }
    flush();
    if (query_log_ != nullptr) {
        QueryRecord r;
        r.from = from;
        r.to = end;
        r.filter = filter;
        if (shape.getShapeType() == CAPSULE_SHAPE_PROXYTYPE) {
            const auto& capsule = static_cast<const btCapsuleShape&>(shape);
            r.kind = QueryRecord::Kind::SweepCapsule;
            r.radius = capsule.getRadius();
            r.height = 2.0f * (capsule.getHalfHeight() + capsule.getRadius());
        } else {
            r.kind = QueryRecord::Kind::SweepSphere;
            r.radius = static_cast<const btSphereShape&>(shape).getRadius();
        }
        query_log_->push_back(r);
    }
    SweepCallback callback(filter, to_bt(path));
    const btTransform start(btQuaternion::getIdentity(), to_bt(from));
    const btTransform finish(btQuaternion::getIdentity(), to_bt(end));
    impl_->world.convexSweepTest(&shape, start, finish, callback);
    if (callback.hit == nullptr) return std::nullopt;
    Collider* c = collider_of(callback.hit, callback.child);
    if (c == nullptr) return std::nullopt;
    SweepHit hit;
    hit.collider = c;
    hit.fraction = callback.m_closestHitFraction;
    hit.distance = hit.fraction * length;
    hit.position = from + path * hit.fraction;
    hit.point = to_glm(callback.point);
    hit.normal = glm::normalize(to_glm(callback.normal));
    return hit;
}

std::optional<SweepHit> PhysicsWorld::sweep_capsule(float radius, float height,
                                                    const glm::vec3& from, const glm::vec3& to,
                                                    const QueryFilter& filter) {
    if (!(radius > 0.0f) || !std::isfinite(radius) || !(height > 0.0f) || !std::isfinite(height)) {
        return std::nullopt;
    }
    // Uses the same height rule as CapsuleCollider: a height of 1.8 and a radius of 0.4 leave a
    // straight part of 1.0, and too small a height gives a sphere.
    btCapsuleShape capsule(radius, std::max(0.0f, height - 2.0f * radius));
    return sweep(capsule, from, to, filter);
}

std::optional<SweepHit> PhysicsWorld::sweep_sphere(float radius, const glm::vec3& from,
                                                   const glm::vec3& to, const QueryFilter& filter) {
    if (!(radius > 0.0f) || !std::isfinite(radius)) return std::nullopt;
    btSphereShape sphere(radius);
    return sweep(sphere, from, to, filter);
}

int PhysicsWorld::add_explosion_force(float force, const glm::vec3& center, float radius,
                                      float upwards_modifier, ForceMode mode,
                                      const QueryFilter& filter) {
    Impl& s = *impl_;
    // Triggers are left out of the search. `scratch` and `pushed` belong to the world so that
    // repeated calls reuse their memory.
    overlap_sphere(center, radius, s.scratch, filter, false);
    s.pushed.clear();
    int count = 0;
    for (Collider* c : s.scratch) {
        Rigidbody* b = c->attached_rigidbody();
        // A body with several colliders inside the radius is found once for each, but may be
        // pushed only once. Lone colliders have no body to push.
        if (b == nullptr || std::find(s.pushed.begin(), s.pushed.end(), b) != s.pushed.end()) {
            continue;
        }
        s.pushed.push_back(b);
        // Counts only the bodies for which explode returns true.
        if (b->explode(force, center, radius, upwards_modifier, mode)) ++count;
    }
    return count;
}

}  // namespace engine::physics
