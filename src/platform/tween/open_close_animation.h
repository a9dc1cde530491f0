#pragma once

#include "platform/engine/object.h"
#include "platform/engine/ref.h"

namespace engine::tween {

// Opens and closes a panel: opening switches the panel on and grows it from nothing to full
// size, closing shrinks it to nothing and then switches it off. It runs on real time, so menus
// animate while the game is paused.
//
// The animation runs in this component's every-frame call: put it on the panel itself or on an
// object that stays active. Switching the component off during an animation ends it at once in
// its final state.
class OpenCloseAnimation : public engine::Component {
  public:
    engine::Ref<engine::GameObject> panel;  // none: this component's own object
    bool is_open = false;
    float duration = 0.25f;

    // Opens the panel if it is closed, closes it if it is open. is_open changes at once; the
    // animation follows. Reversing an animation half way starts from the scale reached. A panel
    // that was set and has since been destroyed is left alone (only the state flips).
    void OpenCloseObjectAnimation();

    bool animating() const noexcept { return animating_; }

    void update() override;
    void on_disable() override;

  private:
    engine::GameObject* target() const;
    // Sets the final scale, and switches the panel off at the end of a close.
    void finish();

    engine::Ref<engine::GameObject> animated_;
    double started_at_ = 0;
    float from_ = 0;
    float to_ = 0;
    bool animating_ = false;
    bool hide_at_end_ = false;
};

}  // namespace engine::tween
