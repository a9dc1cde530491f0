#pragma once

#include "menus/character_type.h"
#include "platform/engine/object.h"

namespace kivra {

// A prop of the hero preview, shown for one hero from one level up to another.
class ItemForPlayerAndLevel : public engine::Component {
  public:
    CharacterType characterType = CharacterType::PISTOL_CHAR;
    int characterLevel = 0;  // first level at which the prop shows
    int levelToDisable = 0;  // last level at which it shows
};

}  // namespace kivra
