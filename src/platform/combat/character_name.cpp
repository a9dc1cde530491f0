/*
 * Writes the character's name into its label once, at start; an unset label is skipped.
 */
#include "platform/combat/character_name.h"

namespace engine::combat {

const std::string& CharacterName::shownName() const {
    return characterName.empty() ? game_object().name() : characterName;
}

void CharacterName::start() {
    if (ui::Text* text = label.get()) text->text = shownName();
}

}  // namespace engine::combat
