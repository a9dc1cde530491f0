#pragma once

#include <glm/vec3.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

class CharacterMotor;

// The combat kit's third-person camera, on the main camera object: it follows and orbits its
// target (the hero) over the right shoulder, far enough out that the hero stands in the lower
// left third of its picture (the view's line goes through a point `shoulder` to the right of the
// head); a ball of kClearance swept from the head keeps the shoulder and the camera clear of
// walls (over the left shoulder when a wall stands at the right one); it narrows while aiming.
// The game switches its crosshair on and off while menus are up.
class ThirdPersonCamera : public Component {
  public:
    bool crosshairEnabled = true;
    Ref<GameObject> target;
    float yaw = 0.0f;    // degrees: 0 looks along +z, 90 along +x
    float pitch = 8.0f;  // degrees above the horizon
    float distance = 3.2f;
    float aimDistance = 2.4f;
    float pivotHeight = 1.6f;
    float shoulder = 1.55f;  // to the right of the target
    float fieldOfView = 60.0f;
    float aimFieldOfView = 40.0f;
    bool aiming = false;
    float currentFieldOfView = 60.0f;

    float currentShoulder = 1.55f;  // where it is now: to the right (+) or the left (-)
    // The view's kick, in degrees up, from the recoil of the target's gun; it settles as the
    // recoil fades. kickScale: how much of the recoil's lift the view shows.
    float recoilKick = 0.0f;
    float kickScale = 1.5f;

    static constexpr float kMinPitch = -60.0f;
    static constexpr float kMaxPitch = 70.0f;
    // The radius of the ball the camera keeps clear of walls.
    static constexpr float kClearance = 0.25f;
    // The least offset from the head at which the view passes beside it: a wider head than the
    // heroes' (0.17 m) with room to spare.
    static constexpr float kMinShoulder = 0.4f;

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
    void late_update() override;

  private:
    Ref<CharacterMotor> motor_;
    bool motorLooked_ = false;
};

}  // namespace engine::combat
