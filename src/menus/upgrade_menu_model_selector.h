#pragma once

#include <vector>

#include "menus/character_type.h"
#include "menus/item_for_player_and_level.h"
#include "platform/engine/object.h"
#include "platform/ui/animator.h"

namespace kivra {

class CharacterLevelSelector;

// The hero preview of the upgrade menu: the props of the selected hero and level, and the
// model's weapon pose. Its creation (when the menu is first shown) builds the roster; the pose
// reaches the model when the preview is enabled and on its first frame.
class UpgradeMenuModelSelector : public engine::Component {
  public:
    std::vector<engine::Ref<ItemForPlayerAndLevel>> upgradesList;
    // The live preview: the one created last.
    inline static engine::Ref<UpgradeMenuModelSelector> sharedInstance;
    engine::Ref<engine::ui::Animator> modelAnimator;
    int weaponType = 0;  // the pose number
    engine::Ref<CharacterLevelSelector> charLevelSelector;

    // The live preview; null when there is none.
    static UpgradeMenuModelSelector* SharedInstance() { return sharedInstance.get(); }

    // Shows the props of this hero at this level and hides the others.
    void SelectCharWithLevel(CharacterType type, int level);

    void awake() override;
    void on_enable() override;
    void start() override;

  private:
    void applyPose();
};

}  // namespace kivra
