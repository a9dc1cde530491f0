#pragma once

#include <array>

#include "platform/engine/object.h"
#include "platform/render/lighting.h"

namespace kivra::scenes {

// On the main menu's stage: the selected hero's figure with its pistol, there from the menu's
// first frame and turning slowly, hidden while the hero roster is open (its own preview stands
// on the same stage). It only shows and places drawn parts, and only when the window draws.
class MenuHeroStage : public engine::render::Poser {
  public:
    std::array<engine::Ref<engine::GameObject>, 3> heroes;  // each hero's figure, off until shown
    engine::Ref<engine::GameObject> hideWhileOpen;          // the roster's root
    float turnSpeed = 18.0f;                                // degrees a second

    void pose(double now) override;
};

// Builds the stage's heroes at the preview spot, facing the menu's camera.
MenuHeroStage& add_menu_hero(engine::GameObject* roster_root);

}  // namespace kivra::scenes
