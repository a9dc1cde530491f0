#pragma once

#include "platform/ui/ui_rect.h"

namespace engine {
class Engine;
}

namespace engine::render {

// The part of the canvas the 3D view shows through: the canvas less what opaque ui elements (a
// panel, or a whole image, of full alpha) cover from edge to edge, which the ui draws over it
// anyway. Its width or height is 0 when nothing of the view shows.
engine::ui::Rect view_shown_rect(const engine::Engine& engine);

}  // namespace engine::render
