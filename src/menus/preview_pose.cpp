#include "menus/preview_pose.h"

#include <algorithm>
#include <glm/gtc/quaternion.hpp>

namespace kivra {

namespace {

struct Hold {
    glm::vec3 at;
    float yaw;    // degrees about the vertical
    float pitch;  // degrees, the muzzle up
};

// Where each pose holds its weapon on a hero standing at the origin, facing +z.
constexpr Hold kHolds[PreviewPose::kPoses] = {
    {{0.34f, 1.22f, 0.42f}, 0.0f, 0.0f},     // pistol held out
    {{0.18f, 1.08f, 0.34f}, -28.0f, 12.0f},  // shotgun across the body
    {{0.22f, 1.3f, 0.38f}, 0.0f, 0.0f},      // rifle at the shoulder
    {{0.3f, 0.9f, 0.45f}, 0.0f, -4.0f},      // gatling at the hip
};

}  // namespace

void PreviewPose::start() {
    late_update();
}

void PreviewPose::late_update() {
    const engine::ui::Animator* a = animator.get();
    const int wanted = std::clamp(a != nullptr ? a->GetInteger("WeaponType") : 0, 0, kPoses - 1);
    if (wanted != pose_) apply(wanted);
}

void PreviewPose::apply(int pose) {
    pose_ = pose;
    const Hold& hold = kHolds[pose];
    for (const auto& weapons : figures) {
        for (int i = 0; i < kPoses; ++i) {
            engine::GameObject* w = weapons[static_cast<std::size_t>(i)].get();
            if (w == nullptr) continue;
            w->set_active(i == pose);
            if (i != pose) continue;
            w->transform().local_position = hold.at;
            w->transform().local_rotation =
                glm::angleAxis(glm::radians(hold.yaw), glm::vec3(0, 1, 0)) *
                glm::angleAxis(glm::radians(-hold.pitch), glm::vec3(1, 0, 0));
        }
    }
}

}  // namespace kivra
