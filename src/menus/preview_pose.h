#pragma once

#include <array>
#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/animator.h"

namespace kivra {

// The pose of the hero in the upgrade menu's preview: which of the figure's weapons is in hand,
// following the preview animator's "WeaponType" (0 the pistol, 1 the shotgun, 2 the rifle, 3 the
// gatling). The one in hand is switched on, the others off; the figure's own pose puts the one
// switched on in its hands.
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
