#pragma once

#include <vector>

#include "menus/character_type.h"
#include "platform/engine/ref.h"

namespace kivra {

class CharacterSelectCell;

// One hero of the roster, as the profile knows it, with the hero's row of cells.
struct CharacterLevel {
    CharacterType type = CharacterType::PISTOL_CHAR;  // for the scene's reader; nothing reads it
    int level = 0;  // highest level owned: 0 is the hero itself, 1 to 3 its upgrades
    std::vector<engine::Ref<CharacterSelectCell>> upgradeCells;
    bool isSelected = false;
    bool isUnlocked = false;
};

}  // namespace kivra
