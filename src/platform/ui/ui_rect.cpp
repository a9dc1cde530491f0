#include "platform/ui/ui_rect.h"

namespace engine::ui {

Rect UiRect::resolve(const Rect& parent) const {
    const glm::vec2 origin{parent.x, parent.y};
    const glm::vec2 size{parent.width, parent.height};
    const glm::vec2 min = origin + anchor_min * size + offset_min;
    const glm::vec2 max = origin + anchor_max * size + offset_max;
    return Rect{min.x, min.y, max.x - min.x, max.y - min.y};
}

Rect UiRect::canvas() {
    return Rect{0, 0, kCanvasWidth, kCanvasHeight};
}

Rect screen_rect(const engine::GameObject& object) {
    const Rect parent =
        object.parent() != nullptr ? screen_rect(*object.parent()) : UiRect::canvas();
    const auto* rect = object.get_component<UiRect>();
    return rect != nullptr ? rect->resolve(parent) : parent;
}

}  // namespace engine::ui
