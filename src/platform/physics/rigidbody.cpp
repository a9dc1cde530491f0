/*
 * Keeps a body's settings in the component and carries them over to the Bullet body that the
 * physics world builds from it. Mass, gravity, kinematic and freeze-rotation changes go through
 * rebuild(), which takes the body out until the world's next flush, while damping is set on the
 * live body. Calls that push or wake the body reach it through built(), which flushes first if a
 * build is due, so a push right after a setting change still finds a body. Getters never force a
 * build.
 */
#include "platform/physics/rigidbody.h"

#include <cmath>
#include <sstream>

#include "platform/engine/log.h"
#include "platform/physics/bullet_math.h"
#include "platform/physics/physics_world.h"

namespace engine::physics {

using detail::to_bt;
using detail::to_glm;

namespace {

std::string describe(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

}  // namespace

Rigidbody::Rigidbody() = default;

// Velocities come from the getters, since the other's fields may be behind its live body. The
// world members keep their defaults, so a copy starts outside the world and joins in on_enable().
Rigidbody::Rigidbody(const Rigidbody& other)
    : Component(other),
      mass_(other.mass_),
      use_gravity_(other.use_gravity_),
      kinematic_(other.kinematic_),
      freeze_rotation_(other.freeze_rotation_),
      linear_damping_(other.linear_damping_),
      angular_damping_(other.angular_damping_),
      velocity_(other.velocity()),
      angular_velocity_(other.angular_velocity()) {}

Rigidbody::~Rigidbody() {
    if (world_ != nullptr) world_->remove(*this);
}

void Rigidbody::on_enable() {
    PhysicsWorld::of(engine()).add(*this);
}

void Rigidbody::on_disable() {
    if (world_ != nullptr) world_->remove(*this);
}

// Nothing is built here, so several setters in a row share one build at the next flush.
void Rigidbody::rebuild() {
    if (world_ != nullptr) world_->unbuild(*this);
}

// body_ is read only after the flush, which is what fills it.
btRigidBody* Rigidbody::built() {
    if (world_ == nullptr) return nullptr;
    if (needs_build_) world_->flush();
    return body_;
}

void Rigidbody::set_mass(float mass) {
    if (!(std::isfinite(mass) && mass > 0.0f)) {
        log().error("Rigidbody mass must be a positive number of kilograms, got " + describe(mass) +
                    "; the setting is unchanged");
        return;
    }
    if (mass_ == mass) return;
    mass_ = mass;
    rebuild();
}

void Rigidbody::set_use_gravity(bool use_gravity) {
    if (use_gravity_ == use_gravity) return;
    use_gravity_ = use_gravity;
    rebuild();
}

void Rigidbody::set_kinematic(bool kinematic) {
    if (kinematic_ == kinematic) return;
    kinematic_ = kinematic;
    rebuild();
}

void Rigidbody::set_freeze_rotation(bool freeze) {
    if (freeze_rotation_ == freeze) return;
    freeze_rotation_ = freeze;
    rebuild();
}

void Rigidbody::set_linear_damping(float damping) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(damping >= 0.0f && damping <= 1.0f)) {
        log().error("Rigidbody linear damping must be a number from 0 to 1, got " +
                    describe(damping) + "; the setting is unchanged");
        return;
    }
    linear_damping_ = damping;
    if (body_ != nullptr) body_->setDamping(linear_damping_, angular_damping_);
}

void Rigidbody::set_angular_damping(float damping) {
    if (!(damping >= 0.0f && damping <= 1.0f)) {
        log().error("Rigidbody angular damping must be a number from 0 to 1, got " +
                    describe(damping) + "; the setting is unchanged");
        return;
    }
    angular_damping_ = damping;
    if (body_ != nullptr) body_->setDamping(linear_damping_, angular_damping_);
}

glm::vec3 Rigidbody::velocity() const {
    return body_ != nullptr ? to_glm(body_->getLinearVelocity()) : velocity_;
}

// The field is set even for a kinematic or absent body; only a dynamic one gets the value at once.
// Bullet does not wake a sleeping body when its velocity is set, hence activate().
void Rigidbody::set_velocity(const glm::vec3& velocity) {
    if (!detail::finite(velocity)) return;
    velocity_ = velocity;
    if (btRigidBody* b = built(); b != nullptr && !kinematic_) {
        b->setLinearVelocity(to_bt(velocity));
        b->activate(true);
    }
}

glm::vec3 Rigidbody::angular_velocity() const {
    return body_ != nullptr ? to_glm(body_->getAngularVelocity()) : angular_velocity_;
}

void Rigidbody::set_angular_velocity(const glm::vec3& velocity) {
    if (!detail::finite(velocity)) return;
    angular_velocity_ = velocity;
    if (btRigidBody* b = built(); b != nullptr && !kinematic_) {
        b->setAngularVelocity(to_bt(velocity));
        b->activate(true);
    }
}

void Rigidbody::add_force(const glm::vec3& force, ForceMode mode) {
    if (kinematic_ || !detail::finite(force)) return;
    btRigidBody* b = built();
    if (b == nullptr) return;
    b->activate(true);
    // For a mass of 2, a vector of length 6 and a step of 0.02 s, the speed gained before damping
    // is 0.06 with Force, 0.12 with Acceleration, 3 with Impulse and 6 with VelocityChange.
    switch (mode) {
        case ForceMode::Force:
            b->applyCentralForce(to_bt(force));
            break;
        case ForceMode::Acceleration:
            b->applyCentralForce(to_bt(force * mass_));
            break;
        case ForceMode::Impulse:
            b->applyCentralImpulse(to_bt(force));
            break;
        case ForceMode::VelocityChange:
            b->setLinearVelocity(b->getLinearVelocity() + to_bt(force));
            break;
    }
}

void Rigidbody::add_explosion_force(float force, const glm::vec3& center, float radius,
                                    float upwards_modifier, ForceMode mode) {
    explode(force, center, radius, upwards_modifier, mode);
}

bool Rigidbody::explode(float force, const glm::vec3& center, float radius, float upwards_modifier,
                        ForceMode mode) {
    if (!(radius > 0.0f) || !std::isfinite(force) || !detail::finite(center)) return false;
    btRigidBody* b = built();
    if (b == nullptr || kinematic_) return false;
    glm::vec3 position = to_glm(b->getCenterOfMassPosition());
    float distance = glm::length(position - center);
    if (!(distance < radius)) return false;
    // Only the direction uses the lowered centre; the falloff keeps the true distance. With force
    // 100, radius 10, centre at the origin, body at (4, 0, 0) and modifier 3, away is (4, 3, 0),
    // the strength 60 and the push (48, 36, 0).
    glm::vec3 away = position - (center - glm::vec3(0.0f, upwards_modifier, 0.0f));
    float length = glm::length(away);
    // Avoids dividing by a length of nearly zero.
    glm::vec3 direction = length > 1e-6f ? away / length : glm::vec3(0.0f, 1.0f, 0.0f);
    add_force(direction * (force * (1.0f - distance / radius)), mode);
    return true;
}

bool Rigidbody::is_sleeping() const {
    // A body still waiting to be built counts as awake.
    return body_ != nullptr && body_->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::wake_up() {
    if (btRigidBody* b = built()) b->activate(true);
}

}  // namespace engine::physics
