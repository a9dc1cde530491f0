#include "platform/combat/third_person_camera.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/combat/character_motor.h"
#include "platform/combat/gun.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"

namespace engine::combat {

namespace {

glm::vec3 direction_of(float yaw_degrees, float pitch_degrees) {
    const float yaw = glm::radians(yaw_degrees);
    const float pitch = glm::radians(pitch_degrees);
    return {std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

}  // namespace

void ThirdPersonCamera::start() {
    if (!target) target = engine().find_with_tag("Player");
    UpdatePose();
}

glm::vec3 ThirdPersonCamera::Forward() const {
    return direction_of(yaw, pitch);
}

void ThirdPersonCamera::UpdatePose() {
    pitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    currentFieldOfView = aiming ? aimFieldOfView : fieldOfView;
    GameObject* t = target.get();
    if (t == nullptr) return;
    const glm::vec3 forward = Forward();
    const float y = glm::radians(yaw);
    const glm::vec3 right{std::cos(y), 0.0f, -std::sin(y)};
    auto& world = physics::PhysicsWorld::of(engine());
    physics::QueryFilter filter;
    filter.layers = physics::layer_bit(physics::Layer::World);
    filter.ignore = t;
    // How far a ball of the camera's size gets from `from` towards `to` before a wall.
    auto reach = [&](const glm::vec3& from, const glm::vec3& dir, float wanted) {
        if (auto hit = world.sweep_sphere(kClearance, from, from + dir * wanted, filter))
            return std::max(0.0f, hit->distance - 0.02f);
        return wanted;
    };
    // Over the right shoulder, as far out as the walls let it; a wall at the right shoulder that
    // would bring the view in behind the head moves it over the left one.
    const glm::vec3 head = t->position() + glm::vec3(0.0f, pivotHeight, 0.0f);
    float side = reach(head, right, shoulder);
    glm::vec3 across = right;
    if (side < kMinShoulder) {
        const float left = reach(head, -right, shoulder);
        if (left > side) {
            side = left;
            across = -right;
        }
    }
    glm::vec3 pivot = head + across * side;
    // Back from the pivot, pulled in before a wall (a ball, so that the near plane stays clear).
    const float wanted = aiming ? aimDistance : distance;
    float back = std::max(0.2f, reach(pivot, -forward, wanted));
    // Pulled in before a wall behind, the shoulder point comes in with it, so that the hero
    // keeps its place at the left of the picture instead of sliding out of it: its right edge
    // (kMinShoulder from its middle, a hand and gun held out) stays where it was, the view
    // never nearer the head than that.
    if (back < wanted) {
        const float narrower = std::max(std::min(side, kMinShoulder),
                                        kMinShoulder + (side - kMinShoulder) * back / wanted);
        if (narrower < side) {
            side = narrower;
            pivot = head + across * side;
            back = std::max(0.2f, reach(pivot, -forward, back));
        }
    }
    currentShoulder = glm::dot(across, right) * side;
    GameObject& self = game_object();
    self.set_position(pivot - forward * back);
    // The view kicks up with the recoil of the gun in the target's hand (drawn only: the aim
    // stays where the angles say, and the gun's own recoil lifts its shots the same way).
    self.transform().local_rotation = glm::quatLookAtLH(
        direction_of(yaw, std::min(pitch + recoilKick, 89.0f)), glm::vec3(0, 1, 0));
}

void ThirdPersonCamera::late_update() {
    recoilKick = 0.0f;
    if (GameObject* t = target.get()) {
        if (!motorLooked_) {
            motor_ = t->get_component<CharacterMotor>();
            motorLooked_ = true;
        }
        if (const CharacterMotor* m = motor_.get()) {
            if (const Gun* g = m->CurrentGun(); g != nullptr && !g->recoilImpulses.empty()) {
                const glm::vec3 origin = g->RayOrigin();
                const glm::vec3 aim = g->aimPoint - origin;
                if (glm::dot(aim, aim) > 1e-8f) {
                    const float c = std::clamp(
                        glm::dot(glm::normalize(aim), g->RecoiledDirection(origin)), -1.0f, 1.0f);
                    recoilKick = glm::degrees(std::acos(c)) * kickScale;
                }
            }
        }
    }
    UpdatePose();
}

glm::vec3 ThirdPersonCamera::AimPoint(float max_distance) const {
    const glm::vec3 from = game_object().position();
    const glm::vec3 forward = Forward();
    physics::QueryFilter filter;
    filter.layers = physics::all_layers_except(
        {physics::Layer::Trigger, physics::Layer::Projectile, physics::Layer::Pickup});
    filter.ignore = target.get();
    if (auto hit = physics::PhysicsWorld::of(engine()).raycast(from, forward, max_distance, filter))
        return hit->point;
    return from + forward * max_distance;
}

void ThirdPersonCamera::LookAt(const glm::vec3& point) {
    GameObject* t = target.get();
    if (t == nullptr) {
        // Nothing to follow: the camera stays where it is and turns.
        const glm::vec3 d = point - game_object().position();
        const float flat = std::sqrt(d.x * d.x + d.z * d.z);
        if (flat < 1e-4f && std::abs(d.y) < 1e-4f) return;
        yaw = glm::degrees(std::atan2(d.x, d.z));
        pitch = std::clamp(glm::degrees(std::atan2(d.y, flat)), kMinPitch, kMaxPitch);
        UpdatePose();
        return;
    }
    // The view's line always passes through the shoulder point (the head moved `shoulder` to the
    // side), so it looks at `point` when it looks from there: the yaw at which the point lies
    // straight ahead of the shoulder point, then the pitch from it. The walls may move the
    // shoulder point (nearer the head, or over the other shoulder) as the camera turns, so this
    // is done again from where it then is; a point nearer the head than the shoulder point is
    // to its side cannot be straight ahead, and is put as near the middle as it can be.
    for (int i = 0; i < 3; ++i) {
        UpdatePose();
        const glm::vec3 head = t->position() + glm::vec3(0.0f, pivotHeight, 0.0f);
        const glm::vec3 d = point - head;
        const float flat = std::sqrt(d.x * d.x + d.z * d.z);
        if (flat < 1e-4f) break;
        const float side = currentShoulder;
        // The turn away from the head's bearing: asin(side / flat), as an arc tangent (the
        // functions every build computes alike).
        const float ratio = std::clamp(side / flat, -1.0f, 1.0f);
        float y = std::atan2(d.x, d.z) - std::atan2(ratio, std::sqrt(1.0f - ratio * ratio));
        if (y <= -glm::pi<float>()) y += glm::two_pi<float>();
        if (y > glm::pi<float>()) y -= glm::two_pi<float>();
        const glm::vec3 right{std::cos(y), 0.0f, -std::sin(y)};
        const glm::vec3 from = point - (head + right * side);
        yaw = glm::degrees(y);
        pitch = std::clamp(
            glm::degrees(std::atan2(from.y, std::sqrt(from.x * from.x + from.z * from.z))),
            kMinPitch, kMaxPitch);
    }
    UpdatePose();
}

}  // namespace engine::combat
