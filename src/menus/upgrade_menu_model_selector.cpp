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
}

void UpgradeMenuModelSelector::on_enable() {
    applyPose();
}

void UpgradeMenuModelSelector::start() {
    if (CharacterLevelSelector* roster = charLevelSelector.get()) roster->startValues();
    applyPose();
}

void UpgradeMenuModelSelector::applyPose() {
    if (engine::ui::Animator* animator = modelAnimator.get()) {
        animator->SetInteger("WeaponType", weaponType);
    }
}

}  // namespace kivra
