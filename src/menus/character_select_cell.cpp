#include "menus/character_select_cell.h"

#include <algorithm>
#include <utility>

#include "menus/character_level_selector.h"
#include "menus/upgrade_menu_model_selector.h"
#include "persistence/persistence_manager.h"

namespace kivra {

void CharacterSelectCell::showButton(bool shown) {
    if (engine::ui::Button* button = upgradeButton.get()) button->game_object().set_active(shown);
}

void CharacterSelectCell::setBackground(const engine::ui::Color& color) {
    if (engine::ui::Image* image = backgroundImage.get()) image->color = color;
}

void CharacterSelectCell::setCaption(std::string caption) {
    if (engine::ui::Text* text = upgradeButtonText.get()) text->set_text(std::move(caption));
}

void CharacterSelectCell::setAction(void (*action)(CharacterSelectCell&)) {
    engine::ui::Button* button = upgradeButton.get();
    if (button == nullptr) return;
    // Without this a cell that goes from on sale to owned would keep its buying listener, and one
    // click would both buy and select.
    button->remove_all_listeners();
    // The listener keeps a Ref and asks it at click time, so a click does nothing once that
    // reference is empty.
    button->add_listener([cell = engine::Ref<CharacterSelectCell>(this), action] {
        if (CharacterSelectCell* c = cell.get()) action(*c);
    });
}

void CharacterSelectCell::SetCellAsInactive() {
    state = CellButtonStatus::INACTIVE;
    showButton(false);
    setBackground(cellDisabledColor);
}

void CharacterSelectCell::SetCellAsActive() {
    state = CellButtonStatus::ACTIVE;
    setAction([](CharacterSelectCell& c) { c.SelectCharacter(); });
    setCaption("Select");
    setBackground(cellActiveColor);
    showButton(true);
}

void CharacterSelectCell::SetCellAsReadyToPurchase() {
    state = CellButtonStatus::READY_PURCHASE;
    setAction([](CharacterSelectCell& c) { c.UpgradeToLevel(c.charLevel); });
    setCaption("$" + std::to_string(upgradeValue));
    setBackground(cellActiveColor);
    showButton(true);
}

void CharacterSelectCell::SetCellAsPurchased() {
    state = CellButtonStatus::PURCHASED;
    showButton(false);
    setBackground(cellPurchasedColor);
}

void CharacterSelectCell::SelectCharacter() {
    if (UpgradeMenuModelSelector* preview = UpgradeMenuModelSelector::SharedInstance()) {
        preview->SelectCharWithLevel(type, charLevel);
    }
    CharacterLevelSelector* roster = charLevelSelector.get();
    if (roster != nullptr) {
        // The old selection is released before this cell takes its own state. If the old selection
        // is this very cell, the button shown here is hidden again below and the state still ends
        // as SELECTED.
        if (CharacterSelectCell* previous = roster->currentSelectedCharCell.get()) {
            previous->SetCellAsActive();
        }
    }
    PersistenceManager::instance().player->setSelectedCharacterModel(ToCharacterModel(type));
    if (roster != nullptr) roster->currentSelectedCharCell = this;
    showButton(false);
    state = CellButtonStatus::SELECTED;

    // The pistol hero changes its pose from its second upgrade on, the others from their third.
    // The pose follows the roster's level as it stands now.
    const int t = static_cast<int>(type);
    const CharacterLevel* hero = roster != nullptr ? roster->character(type) : nullptr;
    const int owned = hero != nullptr ? hero->level : 0;
    // A posed hero uses the next pose number: the pistol hero at level 2 gets 1, the shotgun hero
    // at level 3 gets 2, and the rifle hero at level 3 gets 3. Otherwise the pose number equals
    // the hero number, also when there is no roster.
    const bool posed = ((t == 1 || t == 2) && owned > 2) || (t == 0 && owned > 1);
    if (UpgradeMenuModelSelector* preview = UpgradeMenuModelSelector::SharedInstance()) {
        preview->weaponType = posed ? t + 1 : t;
    }
}

void CharacterSelectCell::UpgradeToLevel(int level) {
    levelToBuy = level;
    PersistencePlayer& player = *PersistenceManager::instance().player;
    const bool onSale = state == CellButtonStatus::READY_PURCHASE;
    // A balance equal to the price is enough: 500 coins against a price of 500 leaves 0.
    if (player.getCurrentCoins() < upgradeValue) {
        if (onSale) {
            if (engine::GameObject* popUp = notEnoughCoinsPopUp.get()) {
                popUp->set_active(true);
                popUp->send_message(kOpenedPopUpMessage, this);
            }
            // Nothing is charged and the state stays READY_PURCHASE, so the button still offers
            // the same purchase afterwards.
            return;
        }
    } else if (onSale) {
        player.addCurrentCoins(-upgradeValue);
    }
    performUpgrade();
}

void CharacterSelectCell::performUpgrade() {
    if (UpgradeMenuModelSelector* preview = UpgradeMenuModelSelector::SharedInstance()) {
        preview->SelectCharWithLevel(type, levelToBuy);
    }
    // SelectCharacter sets neither the colour nor the action of a newly chosen cell, so the buying
    // action is replaced here first.
    SetCellAsActive();
    SelectCharacter();
    if (CharacterSelectCell* next = nextCell.get()) next->SetCellAsReadyToPurchase();
    // This must follow SelectCharacter, which makes the formerly selected cell active. When that
    // is the level just below, the later call turns it into PURCHASED and hides its button again.
    if (CharacterSelectCell* prev = prevCell.get()) prev->SetCellAsPurchased();
    if (CharacterLevelSelector* roster = charLevelSelector.get()) {
        if (CharacterLevel* hero = roster->character(type)) {
            hero->isUnlocked = true;
            hero->level = charLevel;
        }
    }
    PersistencePlayer& player = *PersistenceManager::instance().player;
    const CharacterModelEnum model = ToCharacterModel(type);
    player.setCharacterModelUnlocked(model, true);
    // Taking the larger level keeps the profile from losing upgrades: stored 1 and cell level 2
    // writes 2, while stored 3 and cell level 2 writes 3 again.
    const int stored = player.getMaxCharacterUpgrade(model);
    player.setMaxCharacterUpgrade(model,
                                  static_cast<CharacterUpgradeEnum>(std::max(stored, charLevel)));
}

bool CharacterSelectCell::IsOwned() const {
    PersistencePlayer& player = *PersistenceManager::instance().player;
    const CharacterModelEnum model = ToCharacterModel(type);
    // For level 0 any stored level from 0 up passes the comparison, so the unlocked flag decides.
    return player.getCharacterModelUnlocked(model) &&
           player.getMaxCharacterUpgrade(model) >= charLevel;
}

std::string CharacterSelectCell::StateWords() const {
    switch (state) {
        case CellButtonStatus::SELECTED:
            return "Selected";
        case CellButtonStatus::ACTIVE:
        case CellButtonStatus::PURCHASED:
            return "Owned";
        case CellButtonStatus::READY_PURCHASE:
            return "On sale";
        case CellButtonStatus::INACTIVE:
            return "Locked";
    }
    // Reached only when state holds a number outside the five listed ones; the label is then
    // blank.
    return "";
}

void CharacterSelectCell::update() {
    if (engine::ui::Text* text = stateText.get()) {
        std::string words = StateWords();
        // Runs every frame, so the label is set only when the words differ from those it shows.
        if (words != text->text) text->set_text(std::move(words));
    }
}

}  // namespace kivra
