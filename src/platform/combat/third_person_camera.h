#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

// The combat kit's third-person camera, on the main camera object: it follows and orbits its
// target (the hero) over the shoulder, pulls in when a wall is between it and the target, and
// narrows while aiming. The game switches its crosshair on and off while menus are up.
class ThirdPersonCamera : public Component {
  public:
    bool crosshairEnabled = true;
    Ref<GameObject> target;
    float yaw = 0.0f;    // degrees: 0 looks along +z, 90 along +x
    float pitch = 8.0f;  // degrees above the horizon
    float distance = 4.5f;
    float aimDistance = 2.4f;
    float pivotHeight = 1.6f;
    float shoulder = 0.6f;  // to the right of the target
    float fieldOfView = 60.0f;
    float aimFieldOfView = 40.0f;
    bool aiming = false;
    float currentFieldOfView = 60.0f;

    static constexpr float kMinPitch = -60.0f;
    static constexpr float kMaxPitch = 70.0f;

    // The direction the camera looks in.
    glm::vec3 Forward() const;
    // Places the camera for the target's placement and the current angles.
    void UpdatePose();
    // What the camera's centre looks at: the nearest hit along its view (never its target),
    // or the point `max_distance` away.
    glm::vec3 AimPoint(float max_distance = 200.0f) const;
    // Turns the camera so that its centre looks at `point`.
    void LookAt(const glm::vec3& point);

    // Without a target it follows the object tagged "Player".
    void start() override;
    void late_update() override { UpdatePose(); }
};

}  // namespace engine::combat
