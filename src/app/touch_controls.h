#pragma once

#include "app/window_input.h"
#include "platform/engine/engine.h"
#include "platform/engine/ref.h"

namespace kivra::app {

// The on-screen controls of a touch screen, as ui objects of the engine on a top-level object
// "TouchControls" kept across scene loads: "FireControl", "AimControl", "CoverControl" and
// "ReloadControl" (images that take the pointer, with a caption), and the move stick
// "MoveStick" with its "Knob" (images that let the pointer through), under the finger that holds
// it, or faintly where the left thumb rests. The grenade and the weapon switches are the level's
// own ui buttons, which a tap clicks.
//
// Made before the first scene, the controls are drawn first, under every scene's ui: a menu
// panel covers them and takes the touches over them. They show only once a touch has been seen
// and while the game is played; the fire and aim controls sit in the level's fire zone (the
// tutorial's "tap here to shoot"), clear of the weapon and grenade buttons on the right edge.
class TouchControls {
  public:
    // Where the controls lie on the 1280 x 720 reference canvas (centre, size); on a canvas of
    // another shape they keep their distance from its bottom right corner.
    // Round, as a thumb presses them: Fire the largest, under the thumb's rest.
    static constexpr float kFireX = 960, kFireY = 560, kFireWidth = 130, kFireHeight = 130;
    static constexpr float kAimX = 790, kAimY = 610, kAimWidth = 100, kAimHeight = 100;
    // In the right thumb's reach beside Fire, clear of the weapon and grenade buttons and of the
    // ammunition panel; 100 canvas pixels are 54 of the page's at a phone's 390 lines.
    static constexpr float kCoverX = 1080, kCoverY = 440, kReloadX = 1100, kReloadY = 575;
    static constexpr float kButtonSize = 100;
    static constexpr float kStickSize = 2 * WindowInput::kStickRadius;
    // Where the stick rests while no finger holds it, from the canvas's bottom left corner:
    // above the health panel.
    static constexpr glm::vec2 kStickRest{200.0f, -210.0f};
    static constexpr float kKnobSize = 70;

    // Makes the objects, switched off, in the engine's current scene and keeps them across loads.
    explicit TouchControls(engine::Engine& engine);

    // What a canvas point reaches: the topmost element that takes the pointer there.
    TouchTarget target_at(glm::vec2 canvas_point) const;

    // Shows, hides and places the controls for the input's state.
    void update(const WindowInput& input);

  private:
    engine::Engine* engine_;
    engine::Ref<engine::GameObject> root_, fire_, aim_, cover_, reload_, stick_, knob_;
};

}  // namespace kivra::app
