#pragma once

#include <cstdint>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "platform/engine/object.h"

class btRigidBody;
class btCollisionShape;

namespace engine::physics {

class Collider;
class PhysicsWorld;
namespace detail {
struct PhysicsAccess;
}

// How add_force applies its vector.
enum class ForceMode {
    Force,           // newtons, spread over the next step
    Acceleration,    // metres per second squared over the next step, whatever the mass
    Impulse,         // newton-seconds, at once
    VelocityChange,  // metres per second, at once, whatever the mass
};

// Makes its object a rigid body moved by the physics world. Its shape is made of the solid
// colliders on the same object (not on its children). A dynamic body falls with gravity and is
// pushed by contacts and forces, and writes its pose back to its object after every step; moving
// the object by hand places the body there. A kinematic body is moved only by its object (synced
// before every step) and pushes dynamic bodies out of its way.
class Rigidbody final : public Component {
  public:
    Rigidbody();
    Rigidbody(const Rigidbody& other);
    ~Rigidbody() override;

    float mass() const noexcept { return mass_; }
    // A positive number of kilograms.
    void set_mass(float mass);
    bool use_gravity() const noexcept { return use_gravity_; }
    void set_use_gravity(bool use_gravity);
    bool is_kinematic() const noexcept { return kinematic_; }
    void set_kinematic(bool kinematic);
    // Keeps the body upright: contacts and forces never turn it.
    bool freeze_rotation() const noexcept { return freeze_rotation_; }
    void set_freeze_rotation(bool freeze);
    // Share of velocity lost per second, from 0 to 1.
    float linear_damping() const noexcept { return linear_damping_; }
    void set_linear_damping(float damping);
    float angular_damping() const noexcept { return angular_damping_; }
    void set_angular_damping(float damping);

    glm::vec3 velocity() const;
    void set_velocity(const glm::vec3& velocity);
    glm::vec3 angular_velocity() const;  // radians per second
    void set_angular_velocity(const glm::vec3& velocity);

    // At the centre of mass. Ignored by a kinematic body and while out of the world.
    void add_force(const glm::vec3& force, ForceMode mode = ForceMode::Force);
    void add_impulse(const glm::vec3& impulse) { add_force(impulse, ForceMode::Impulse); }
    // A push away from `center`: for a body whose centre lies within `radius` of it, `force` x
    // (1 - distance / radius) along the direction from the centre to the body. A positive
    // `upwards_modifier` takes the centre that much lower for the direction only, so bodies are
    // also thrown up. A body at the centre goes straight up. Nothing for radius <= 0.
    void add_explosion_force(float force, const glm::vec3& center, float radius,
                             float upwards_modifier = 0.0f, ForceMode mode = ForceMode::Force);

    // Resting bodies fall asleep and cost nothing until something touches or pushes them.
    bool is_sleeping() const;
    void wake_up();
    bool in_world() const noexcept { return world_ != nullptr; }
    // The colliders its shape is made of, while in the world.
    const std::vector<Collider*>& colliders() const noexcept { return parts_; }

    void on_enable() override;
    void on_disable() override;

  private:
    friend class PhysicsWorld;
    friend struct detail::PhysicsAccess;

    void rebuild();
    // The body in the world, built first if it is waiting to be; null while out of the world.
    btRigidBody* built();
    // add_explosion_force; returns whether the body was within the radius.
    bool explode(float force, const glm::vec3& center, float radius, float upwards_modifier,
                 ForceMode mode);

    float mass_ = 1.0f;
    bool use_gravity_ = true;
    bool kinematic_ = false;
    bool freeze_rotation_ = false;
    float linear_damping_ = 0.0f;
    float angular_damping_ = 0.05f;

    // World state, never copied.
    PhysicsWorld* world_ = nullptr;
    std::uint64_t id_ = 0;
    btRigidBody* body_ = nullptr;
    btCollisionShape* own_shape_ = nullptr;  // the compound (or empty) shape, when it made one
    std::vector<Collider*> parts_;           // its colliders, in the order of the compound
    glm::vec3 velocity_{0.0f};               // kept while out of the world
    glm::vec3 angular_velocity_{0.0f};
    glm::vec3 pre_step_velocity_{0.0f};  // at the start of the last step
    // The object's local placement as the body last wrote or read it (a change means it was
    // moved by hand), and for kinematic bodies its world matrix at the last sync.
    glm::vec3 written_position_{0.0f};
    glm::quat written_rotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 written_scale_{1.0f};
    glm::mat4 synced_{0.0f};
    std::uint64_t synced_stamp_ = 0;  // the object's world_stamp() when synced_ was taken
    bool needs_build_ = false;
};

}  // namespace engine::physics
