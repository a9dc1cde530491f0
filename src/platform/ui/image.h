#pragma once

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine::ui {

// A filled rectangle (its object's UiRect). With a fill amount below 1 only that fraction of it
// is drawn, from the left: a health or progress bar.
class Image : public engine::Component {
  public:
    Color color;
    float fill_amount = 1.0f;  // 0..1
    // An image that blocks takes the pointer over its rectangle, so that nothing under it is
    // clicked (an overlay over a control that must not answer). A plain image lets it through.
    bool blocks_pointer = false;
    // Drawn as the largest circle its rectangle holds (a round control), whole whatever its fill
    // amount; it still takes the pointer over its whole rectangle.
    bool round = false;

    // Sets the fill amount, clamped to 0..1 (a value that is not a number counts as 0).
    void set_fill_amount(float amount);
};

}  // namespace engine::ui
