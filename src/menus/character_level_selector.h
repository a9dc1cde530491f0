#pragma once

#include <vector>

#include "menus/character_level.h"
#include "platform/engine/object.h"
#include "platform/ui/animator.h"

namespace kivra {

class CharacterSelectCell;

// The roster of the upgrade menu: the three heroes, indexed by their CharacterType value, and
// the cell that holds the selection.
class CharacterLevelSelector : public engine::Component {
  public:
    engine::Ref<engine::ui::Animator> MenuModelAnimator;  // the preview's; nothing reads it
    std::vector<CharacterLevel> characters;
    engine::Ref<CharacterSelectCell> currentSelectedCharCell;

    // Reads the roster from the profile and puts every cell in its state.
    void startValues();
    // Reads each hero's owned flag and level, and which hero is selected, from the profile.
    void LoadCharacterValues();

    // The roster entry of a hero; null outside the roster.
    CharacterLevel* character(CharacterType type);
};

}  // namespace kivra
