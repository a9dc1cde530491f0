#include "platform/ui/ui_rect.h"

#include <algorithm>
#include <glm/common.hpp>

namespace engine::ui {

// The default anchors and offsets on the canvas give corners (590, 345) and (690, 375), a 100 x 30
// rectangle.
Rect UiRect::resolve(const Rect& parent) const {
    const glm::vec2 origin{parent.x, parent.y};
    const glm::vec2 size{parent.width, parent.height};
    const glm::vec2 min = origin + anchor_min * size + offset_min;
    const glm::vec2 max = origin + anchor_max * size + offset_max;
    return Rect{min.x, min.y, max.x - min.x, max.y - min.y};
}

namespace {
glm::vec2 g_canvas_size{UiRect::kCanvasWidth, UiRect::kCanvasHeight};
glm::vec4 g_safe_insets{0.0f};
}  // namespace

glm::vec4 UiRect::safe_insets() noexcept {
    return g_safe_insets;
}

void UiRect::set_safe_insets(glm::vec4 insets) noexcept {
    g_safe_insets = glm::max(insets, glm::vec4(0.0f));
}

glm::vec2 UiRect::canvas_size() noexcept {
    return g_canvas_size;
}

void UiRect::set_canvas_size(glm::vec2 size) noexcept {
    g_canvas_size = size;
}

Rect UiRect::canvas() {
    return Rect{0, 0, g_canvas_size.x, g_canvas_size.y};
}

Rect screen_rect(const engine::GameObject& object) {
    const Rect parent =
        object.parent() != nullptr ? screen_rect(*object.parent()) : UiRect::canvas();
    const auto* rect = object.get_component<UiRect>();
    if (rect == nullptr) return parent;
    if (!rect->keeps_to_safe_area || g_safe_insets == glm::vec4(0.0f)) return rect->resolve(parent);
    const glm::vec4 in = g_safe_insets;
    const Rect safe{parent.x + in.x, parent.y + in.y,
                    std::max(0.0f, parent.width - in.x - in.z),
                    std::max(0.0f, parent.height - in.y - in.w)};
    return rect->resolve(safe);
}

Rect drawn_rect(const engine::GameObject& object) {
    Rect drawn = screen_rect(object);
    for (const engine::GameObject* o = &object; o != nullptr; o = o->parent()) {
        const glm::vec2 scale{o->transform().local_scale.x, o->transform().local_scale.y};
        if (scale == glm::vec2(1.0f)) continue;
        // The unscaled centre is right here, because the scales of higher ancestors are applied to
        // the result in later rounds.
        const glm::vec2 about = screen_rect(*o).centre();
        const glm::vec2 a = about + (glm::vec2{drawn.x, drawn.y} - about) * scale;
        const glm::vec2 b =
            about + (glm::vec2{drawn.x + drawn.width, drawn.y + drawn.height} - about) * scale;
        // A negative scale mirrors the rectangle; it still covers the same kind of area.
        const glm::vec2 min = glm::min(a, b);
        const glm::vec2 max = glm::max(a, b);
        drawn = Rect{min.x, min.y, max.x - min.x, max.y - min.y};
    }
    return drawn;
}

}  // namespace engine::ui
