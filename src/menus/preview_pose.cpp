/*
 * Reads the wanted pose from the animator on each late update and switches the figures' weapons
 * only when it differs from the pose shown.
 */
#include "menus/preview_pose.h"

#include <algorithm>

namespace kivra {

void PreviewPose::start() {
    // pose_ is still -1 here, which no clamped number equals, so the first call applies a pose.
    late_update();
}

void PreviewPose::late_update() {
    const engine::ui::Animator* a = animator.get();
    // No animator counts as 0, and clamping keeps the array index valid: 7 becomes 3.
    const int wanted = std::clamp(a != nullptr ? a->GetInteger("WeaponType") : 0, 0, kPoses - 1);
    if (wanted != pose_) apply(wanted);
}

void PreviewPose::apply(int pose) {
    pose_ = pose;
    for (const auto& weapons : figures) {
        for (int i = 0; i < kPoses; ++i) {
            if (engine::GameObject* w = weapons[static_cast<std::size_t>(i)].get())
                w->set_active(i == pose);
        }
    }
}

}  // namespace kivra
