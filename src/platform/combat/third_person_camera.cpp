#include "platform/combat/third_person_camera.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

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
    const glm::vec3 pivot = t->position() + glm::vec3(0.0f, pivotHeight, 0.0f) + right * shoulder;
    const float wanted = aiming ? aimDistance : distance;
    float reach = wanted;
    // Pull in when a wall stands between the target and the camera.
    physics::QueryFilter filter;
    filter.layers = physics::layer_bit(physics::Layer::World);
    filter.ignore = t;
    if (auto hit = physics::PhysicsWorld::of(engine()).raycast(pivot, -forward, wanted, filter))
        reach = std::max(0.2f, hit->distance - 0.2f);
    GameObject& self = game_object();
    self.set_position(pivot - forward * reach);
    self.transform().local_rotation = glm::quatLookAtLH(forward, glm::vec3(0, 1, 0));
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
    // The camera's place depends on its angles, so aim from where it will be: a few rounds
    // settle it well within a centimetre.
    for (int i = 0; i < 4; ++i) {
        UpdatePose();
        const glm::vec3 d = point - game_object().position();
        const float flat = std::sqrt(d.x * d.x + d.z * d.z);
        if (flat < 1e-4f && std::abs(d.y) < 1e-4f) return;
        yaw = glm::degrees(std::atan2(d.x, d.z));
        pitch = std::clamp(glm::degrees(std::atan2(d.y, flat)), kMinPitch, kMaxPitch);
    }
    UpdatePose();
}

}  // namespace engine::combat
