/*
 * Looks up the selected hero's number in the profile once, at creation, and copies the matching
 * name to those targets that are present.
 */
#include "menus/load_hero_ui.h"

#include "foundation/main_player_reference.h"
#include "persistence/persistence_manager.h"

namespace kivra {

void LoadHeroUI::awake() {
    const int m =
        static_cast<int>(PersistenceManager::instance().player->getSelectedCharacterModel());
    if (engine::GameObject* hero = MainPlayerReference::instance().GetPlayerGameObject())
        characterName = hero->get_component<engine::combat::CharacterName>();

    // A number outside 0 to 2 gives no name, and the labels and the component then keep their
    // texts.
    const std::string* name = m == 0   ? &heroName1
                              : m == 1 ? &heroName2
                              : m == 2 ? &heroName3
                                       : nullptr;
    if (name == nullptr) return;
    if (heroName) heroName->text = *name;
    if (healthBar && healthBar->nameLabel) healthBar->nameLabel->text = *name;
    if (characterName) characterName->characterName = *name;
}

}  // namespace kivra
