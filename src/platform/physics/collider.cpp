/*
 * Keeps the settings of colliders and passes each change on to the physics world at the lowest
 * cost that works. A setter refuses a bad value with a log line and otherwise stores it and calls
 * shape_changed, which has the world adjust the built shape in place or drop it. A dropped shape
 * is made again through make_shape when the world next flushes. Outside a world, a setting is just
 * stored and takes effect once the collider is enabled and built.
 */
#include "platform/physics/collider.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "platform/engine/log.h"
#include "platform/physics/box_collider.h"
#include "platform/physics/bullet_math.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/physics_world.h"
#include "platform/physics/plane_collider.h"
#include "platform/physics/sphere_collider.h"

namespace engine::physics {

namespace {

std::string describe(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

void report_bad_setting(const char* owner, const char* setting, const std::string& value) {
    log().error(std::string(owner) + " " + setting + " must be a positive number, got " + value +
                "; the setting is unchanged");
}

}  // namespace

// ---- Collider ---------------------------------------------------------------------------------

Collider::Collider() = default;

// The world pointer, number, shape, proxy and body keep their defaults, since sharing them would
// free the same Bullet objects twice. moved_ is copied, so a copy of a moving collider starts out
// kinematic.
Collider::Collider(const Collider& other)
    : Component(other),
      trigger_(other.trigger_),
      layer_(other.layer_),
      collides_with_(other.collides_with_),
      center_(other.center_),
      friction_(other.friction_),
      restitution_(other.restitution_),
      moved_(other.moved_) {}

Collider::~Collider() {
    // The subclass part is already gone at this point. remove works on base data alone and calls
    // neither make_shape nor can_join_body.
    if (world_ != nullptr) world_->remove(*this);
}

void Collider::on_enable() {
    PhysicsWorld::of(engine()).add(*this);
}

void Collider::on_disable() {
    if (world_ != nullptr) world_->remove(*this);
}

// Rebuild goes straight to unbuild. Size and Center first try refit, and fall back to unbuild when
// it returns false. unbuild only frees and marks; the new objects appear at the next flush.
void Collider::shape_changed(Change change) {
    if (world_ == nullptr) return;
    if (change != Change::Rebuild && world_->refit(*this, change == Change::Size)) return;
    world_->unbuild(*this);
}

void Collider::set_trigger(bool trigger) {
    if (trigger_ == trigger) return;
    trigger_ = trigger;
    // A trigger cannot be part of a body, so this switch may move the collider between a body and
    // a proxy of its own. That takes a full rebuild.
    shape_changed();
}

void Collider::set_layer(Layer layer) {
    if (layer_ == layer) return;
    layer_ = layer;
    shape_changed();
}

void Collider::set_collides_with(LayerMask mask) {
    if (collides_with_ == mask) return;
    collides_with_ = mask;
    shape_changed();
}

void Collider::set_center(const glm::vec3& center) {
    if (!detail::finite(center)) {
        log().error("Collider center must be finite; the setting is unchanged");
        return;
    }
    if (center_ == center) return;
    center_ = center;
    shape_changed(Change::Center);
}

void Collider::set_friction(float friction) {
    // The negated comparison also catches NaN, for which every comparison is false; isfinite then
    // rejects infinity.
    if (!(friction >= 0.0f) || !std::isfinite(friction)) {
        log().error("Collider friction must be a number of at least 0, got " + describe(friction) +
                    "; the setting is unchanged");
        return;
    }
    friction_ = friction;
    shape_changed();
}

void Collider::set_restitution(float restitution) {
    if (!(restitution >= 0.0f && restitution <= 1.0f)) {
        log().error("Collider restitution must be a number from 0 to 1, got " +
                    describe(restitution) + "; the setting is unchanged");
        return;
    }
    restitution_ = restitution;
    shape_changed();
}

// ---- Shapes -----------------------------------------------------------------------------------

void BoxCollider::set_size(const glm::vec3& size) {
    bool valid = true;
    for (int i = 0; i < 3; ++i) valid = valid && std::isfinite(size[i]) && size[i] > 0.0f;
    if (!valid) {
        report_bad_setting(
            "BoxCollider", "size (every edge)",
            "(" + describe(size.x) + ", " + describe(size.y) + ", " + describe(size.z) + ")");
        return;
    }
    if (size_ == size) return;
    size_ = size;
    shape_changed();
}

btCollisionShape* BoxCollider::make_shape(const glm::vec3& scale) const {
    // Bullet takes half edges: size (2, 4, 1) at scale (1, 0.5, 3) gives (1, 1, 1.5).
    glm::vec3 half = 0.5f * size_ * scale;
    auto* box = new btBoxShape(detail::to_bt(half));
    // The margin lies inside the box; keep it small against thin boxes.
    float smallest = std::min({half.x, half.y, half.z});
    // A box whose smallest half edge is 0.05 gets a margin of at most 0.01.
    box->setMargin(std::min(box->getMargin(), 0.2f * smallest));
    return box;
}

void SphereCollider::set_radius(float radius) {
    if (!(std::isfinite(radius) && radius > 0.0f)) {
        report_bad_setting("SphereCollider", "radius", describe(radius));
        return;
    }
    if (radius_ == radius) return;
    radius_ = radius;
    shape_changed();
}

btCollisionShape* SphereCollider::make_shape(const glm::vec3& scale) const {
    // A sphere cannot be stretched, so the largest axis decides: radius 0.5 at scale (1, 3, 2)
    // becomes 1.5.
    return new btSphereShape(radius_ * std::max({scale.x, scale.y, scale.z}));
}

void CapsuleCollider::set_radius(float radius) {
    if (!(std::isfinite(radius) && radius > 0.0f)) {
        report_bad_setting("CapsuleCollider", "radius", describe(radius));
        return;
    }
    if (radius_ == radius) return;
    radius_ = radius;
    shape_changed();
}

void CapsuleCollider::set_height(float height) {
    if (!(std::isfinite(height) && height > 0.0f)) {
        report_bad_setting("CapsuleCollider", "height", describe(height));
        return;
    }
    if (height_ == height) return;
    height_ = height;
    // A crouch and back: the same capsule stretched along its axis, where it is.
    shape_changed(Change::Size);
}

btCollisionShape* CapsuleCollider::make_shape(const glm::vec3& scale) const {
    float radius = radius_ * std::max(scale.x, scale.z);
    float height = height_ * scale.y;
    // Bullet wants the length of the straight part alone. Radius 0.5 and height 2 leave 1, and a
    // height of 1 or less leaves 0, a sphere.
    return new btCapsuleShape(radius, std::max(0.0f, height - 2.0f * radius));
}

bool CapsuleCollider::reshape(btCollisionShape& shape, const glm::vec3& scale) const {
    // Only the length of the straight part changes (the radius stays): the capsule's scaling
    // along its axis.
    auto& capsule = static_cast<btCapsuleShape&>(shape);
    const float radius = radius_ * std::max(scale.x, scale.z);
    if (std::abs(capsule.getRadius() - radius) > 1e-6f) return false;
    const float along = capsule.getLocalScaling().y();
    // getHalfHeight includes the present scaling, so dividing by it gives the half length as
    // built. With 0.5 as built, a height of 1.5 at radius 0.5 wants 0.25 and scales by 0.5; going
    // back to 2 scales by 1 again.
    const float unscaled = along > 0.0f ? capsule.getHalfHeight() / along : 0.0f;
    const float wanted = std::max(0.0f, height_ * scale.y - 2.0f * radius) * 0.5f;
    // With almost no straight part there is nothing to stretch, and scaling down to zero could not
    // be undone by a later call. Both cases ask for a new shape.
    if (unscaled <= 1e-4f || wanted <= 1e-4f) return false;
    capsule.setLocalScaling(btVector3(1.0f, wanted / unscaled, 1.0f));
    return true;
}

btCollisionShape* PlaneCollider::make_shape(const glm::vec3&) const {
    // The plane runs through the collider's own origin and faces its local up. The proxy's
    // transform places and tilts it, and an infinite plane needs no scale.
    return new btStaticPlaneShape(btVector3(0, 1, 0), 0);
}

}  // namespace engine::physics
