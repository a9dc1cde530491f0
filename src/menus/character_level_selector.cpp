/*
 * Turns the profile's record of owned heroes and upgrades into the state of every cell in the
 * menu. The roster is refreshed first, since each cell's state comes from comparing its level with
 * its hero's.
 */
#include "menus/character_level_selector.h"

#include "menus/character_select_cell.h"
#include "persistence/persistence_manager.h"

namespace kivra {

CharacterLevel* CharacterLevelSelector::character(CharacterType type) {
    // A negative value becomes a huge index here and so also gives null.
    const auto index = static_cast<std::size_t>(type);
    return index < characters.size() ? &characters[index] : nullptr;
}

void CharacterLevelSelector::LoadCharacterValues() {
    PersistencePlayer& player = *PersistenceManager::instance().player;
    const int selected = static_cast<int>(player.getSelectedCharacterModel());
    for (std::size_t i = 0; i < characters.size(); ++i) {
        // The roster position doubles as the model's enum value, so the order of `characters` must
        // match CharacterModelEnum.
        const auto model = static_cast<CharacterModelEnum>(i);
        characters[i].isUnlocked = player.getCharacterModelUnlocked(model);
        characters[i].level = player.getMaxCharacterUpgrade(model);
        characters[i].isSelected = static_cast<int>(i) == selected;
    }
}

void CharacterLevelSelector::startValues() {
    LoadCharacterValues();
    for (const CharacterLevel& hero : characters) {
        for (const auto& ref : hero.upgradeCells) {
            CharacterSelectCell* cell = ref.get();
            if (cell == nullptr) continue;
            const int owned = hero.level;
            const int c = cell->charLevel;
            // For an unlocked, unselected hero at level 1, cell 0 is purchased, 1 active, 2 ready
            // to purchase and 3 inactive; if selected, cell 1 is selected instead. A locked,
            // unselected hero at level 0 offers only cell 0.
            if (c < owned) {
                cell->SetCellAsPurchased();
            } else if (c == owned && hero.isSelected) {
                cell->SelectCharacter();
                currentSelectedCharCell = cell;
            } else if (c == owned && hero.isUnlocked) {
                cell->SetCellAsActive();
            } else if (c == owned) {
                cell->SetCellAsReadyToPurchase();
            } else if (c == owned + 1 && hero.isUnlocked) {
                cell->SetCellAsReadyToPurchase();
            } else {
                cell->SetCellAsInactive();
            }
        }
    }
}

}  // namespace kivra
