#include "menus/upgrade_menu_model_selector.h"

#include "menus/character_level_selector.h"

namespace kivra {

void UpgradeMenuModelSelector::SelectCharWithLevel(CharacterType type, int level) {
    for (const auto& ref : upgradesList) {
        ItemForPlayerAndLevel* item = ref.get();
        if (item == nullptr) continue;
        const bool shown = item->characterType == type && item->characterLevel <= level &&
                           level <= item->levelToDisable;
        item->game_object().set_active(shown);
    }
}

void UpgradeMenuModelSelector::awake() {
    sharedInstance = this;
    // The menu may be opened and clicked within one frame, so the cells get their states as soon
    // as the preview exists rather than on its first frame.
    if (CharacterLevelSelector* roster = charLevelSelector.get()) roster->startValues();
}

void UpgradeMenuModelSelector::on_enable() {
    applyPose();
}

void UpgradeMenuModelSelector::start() {
    applyPose();
}

void UpgradeMenuModelSelector::applyPose() {
    if (engine::ui::Animator* animator = modelAnimator.get()) {
        animator->SetInteger("WeaponType", weaponType);
    }
}

}  // namespace kivra
