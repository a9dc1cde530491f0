#pragma once

#include <array>
#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/animator.h"

namespace kivra {

// The pose of the hero in the upgrade menu's preview: which of the figure's weapons is in hand
// and how it is held, following the preview animator's "WeaponType" (0 the pistol held out in
// one hand, 1 the shotgun across the body, 2 the rifle at the shoulder, 3 the gatling at the
// hip). The weapons not in hand are switched off.
class PreviewPose : public engine::Component {
  public:
    static constexpr int kPoses = 4;

    engine::Ref<engine::ui::Animator> animator;
    // Each figure's weapons, by pose number.
    std::vector<std::array<engine::Ref<engine::GameObject>, kPoses>> figures;

    void start() override;
    void late_update() override;

    // The pose shown, -1 before the first.
    int pose() const noexcept { return pose_; }

  private:
    void apply(int pose);
    int pose_ = -1;
};

}  // namespace kivra
