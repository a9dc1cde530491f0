#pragma once

#include <string>

#include "platform/combat/character_name.h"
#include "platform/combat/health_bar.h"
#include "platform/engine/object.h"
#include "platform/ui/text.h"

namespace kivra {

// On the level's interface: when it is created, writes the selected hero's name into the hero
// name label, the health bar's name label and the hero's character-name component.
class LoadHeroUI : public engine::Component {
  public:
    engine::Ref<engine::ui::Text> heroName;
    engine::Ref<engine::ui::Text> heroPauseMenuName;  // not written
    engine::Ref<engine::combat::HealthBar> healthBar;
    engine::Ref<engine::combat::CharacterName> characterName;  // found on the hero at creation
    std::string heroName1 = "Robin";
    std::string heroName2 = "Cyborg";
    std::string heroName3 = "Star";

    void awake() override;
};

}  // namespace kivra
