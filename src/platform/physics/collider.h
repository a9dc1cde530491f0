#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/engine/object.h"
#include "platform/physics/layers.h"

class btCollisionObject;
class btCollisionShape;

namespace engine::physics {

class PhysicsWorld;
class Rigidbody;
namespace detail {
struct PhysicsAccess;
}

// A shape on a scene object that takes part in the engine's physics world while the object is
// active and the component enabled. It follows the object's world placement (position, rotation
// and scale); `center` offsets it in the object's own frame.
//
// A solid collider on an object with an enabled Rigidbody is part of that body. Any other
// collider is static until its object moves; from then on it is moved with the object before
// every step (kinematic). A trigger takes no part in collisions and is never hit by a ray: it only
// reports on_trigger_enter / on_trigger_exit.
class Collider : public Component {
  public:
    Collider();
    // A copy has the same settings and a place in the world of its own.
    Collider(const Collider& other);
    ~Collider() override;

    bool is_trigger() const noexcept { return trigger_; }
    void set_trigger(bool trigger);
    Layer layer() const noexcept { return layer_; }
    void set_layer(Layer layer);
    // The layers this collider touches (both sides of a pair must agree).
    LayerMask collides_with() const noexcept { return collides_with_; }
    void set_collides_with(LayerMask mask);
    const glm::vec3& center() const noexcept { return center_; }
    void set_center(const glm::vec3& center);
    float friction() const noexcept { return friction_; }
    void set_friction(float friction);
    float restitution() const noexcept { return restitution_; }
    void set_restitution(float restitution);

    // The rigid body this collider is part of, or null.
    Rigidbody* attached_rigidbody() const noexcept { return body_; }
    // Taking part in the world now (its object active, the component enabled).
    bool in_world() const noexcept { return world_ != nullptr; }

    void on_enable() final;
    void on_disable() final;

  protected:
    // The shape in the collider's own frame, with the object's world scale applied (absolute
    // values). The caller owns it.
    virtual btCollisionShape* make_shape(const glm::vec3& scale) const = 0;
    // Whether the collider can be part of a rigid body (an infinite plane cannot).
    virtual bool can_join_body() const { return true; }
    // Changes `shape`, made by make_shape at `scale`, to the current settings in place; false
    // when this shape cannot (then a new one is made).
    virtual bool reshape(btCollisionShape& shape, const glm::vec3& scale) const {
        (void)shape;
        (void)scale;
        return false;
    }
    // How a setting changed: anything (a new collision object), the shape's size (reshaped in
    // place when reshape can), or only the centre (moved in place).
    enum class Change { Rebuild, Size, Center };
    // Subclasses call this when a setting of their shape changes.
    void shape_changed(Change change = Change::Rebuild);

  private:
    friend class PhysicsWorld;
    friend class Rigidbody;
    friend struct detail::PhysicsAccess;

    bool trigger_ = false;
    Layer layer_ = Layer::Default;
    LayerMask collides_with_ = kAllLayers;
    glm::vec3 center_{0.0f};
    float friction_ = 0.6f;
    float restitution_ = 0.0f;

    // World state, never copied.
    PhysicsWorld* world_ = nullptr;  // while registered
    std::uint64_t id_ = 0;           // number given by the world at the first registration
    btCollisionShape* shape_ = nullptr;
    btCollisionObject* proxy_ = nullptr;  // its own collision object, when not part of a body
    // The object's world_stamp() when synced_ was taken: while it holds, the object has not moved
    // and a step reads nothing more of it.
    std::uint64_t synced_stamp_ = 0;
    glm::vec3 motion_velocity_{0.0f};     // of its own proxy, from the last sync's move
    Rigidbody* body_ = nullptr;           // the body it is part of
    glm::mat4 synced_{0.0f};              // the object's world matrix at the last sync
    glm::vec3 shape_scale_{1.0f};         // scale the shape was made with
    bool needs_build_ = false;
    bool moved_ = false;  // has moved since it entered the world: kinematic
};

}  // namespace engine::physics
