#pragma once

#include <array>
#include <glm/vec3.hpp>

#include "menus/character_select_cell.h"
#include "menus/upgrade_menu_model_selector.h"
#include "platform/engine/object.h"

namespace kivra::scenes {

// Where the preview stands in the main menu's world, and where the main menu's camera looks at
// it from (along +z): the hero then shows in the part of the canvas right of the roster. The
// preview lies under the menu's ui tree, with no transform of its own above it.
inline constexpr glm::vec3 kPreviewSpot{2.03f, 0.0f, 0.0f};
inline constexpr glm::vec3 kPreviewCameraAt{0.0f, 1.0f, -3.0f};

// The hero upgrade menu's parts that the rest of the main menu wires to.
struct UpgradeMenu {
    engine::Ref<engine::GameObject> root;   // the "UpgradeMenu" panel, closed at the start
    engine::Ref<engine::GameObject> popUp;  // "NotEnoughCoinsPopUp", off at the start
    // cells[hero][level], hero by CharacterType value, level 0 (the hero) to 3.
    std::array<std::array<engine::Ref<CharacterSelectCell>, 4>, 3> cells;
    engine::Ref<UpgradeMenuModelSelector> preview;
    engine::Ref<engine::ui::Text> coinText;     // "Coins: N" in the top bar
    engine::Ref<engine::ui::Text> grantedText;  // what the pop-up's video granted
};

// Makes the upgrade menu under `canvas`, inside a scene building step. The objects are wired to
// one another directly, so the menu works in a scene that is still being built. It starts
// closed: switching `root` on opens it, and the preview, created then, reads the roster from the
// profile and gives every cell its state at once.
//
// Objects: "UpgradeMenu" (panel, off) holding "CloseUpgradeMenuButton" (switches the menu off),
// "HeroRoster" (CharacterLevelSelector), a row per hero with the cells "UpgradeCell_T_L"
// (background Image, CharacterSelectCell) and their buttons "Cell_T_L" (T the hero 0 to 2, L the
// level 0 to 3), "HeroPreview" (Animator, UpgradeMenuModelSelector) with "PreviewSpot" (SpinLogic,
// PreviewPose) at kPreviewSpot holding each hero's props "Prop_T_0" to "Prop_T_2" (shapes), and
// over all of them "NotEnoughCoinsPopUp" with "PopUpAdButton" (a Button without listener) and
// "ClosePopUpButton".
UpgradeMenu build_upgrade_menu(engine::GameObject& canvas);

}  // namespace kivra::scenes
