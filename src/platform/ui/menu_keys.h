#pragma once

#include <vector>

#include "platform/engine/object.h"

namespace engine::ui {

// The keys of a menu screen:
// - the back key (Escape; Android's back) closes the topmost open panel of `closeOnBack` (the
//   last one listed that is open) before anything else hears it: the key is used up;
// - the arrow keys move a focus between the controls a click could reach (active, interactable,
//   not covered at their centre), to the nearest one in that direction; the first arrow press
//   focuses the control nearest the top left;
// - Enter presses the focused control.
// The renderer outlines the focused control.
class MenuKeys : public engine::Component {
  public:
    std::vector<Ref<GameObject>> closeOnBack;
    Ref<GameObject> focused;

    void update() override;

  private:
    bool CloseTopPanel();
    void MoveFocus(float dx, float dy);
};

}  // namespace engine::ui
