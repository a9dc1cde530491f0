#include "platform/render/canvas.h"

#include <algorithm>

#include "platform/ui/ui_rect.h"

namespace engine::render {

CanvasFit CanvasFit::for_drawable(glm::ivec2 drawable) {
    constexpr float kWidth = engine::ui::UiRect::kCanvasWidth;
    constexpr float kHeight = engine::ui::UiRect::kCanvasHeight;
    CanvasFit fit;
    // A minimised window reports no area; keep a usable scale so that nothing divides by zero.
    const glm::vec2 area{static_cast<float>(std::max(drawable.x, 1)),
                         static_cast<float>(std::max(drawable.y, 1))};
    if (area.x * kHeight >= area.y * kWidth) {
        fit.canvas = {kHeight * area.x / area.y, kHeight};
    } else {
        fit.canvas = {kWidth, kWidth * area.y / area.x};
    }
    fit.scale = area.y / fit.canvas.y;
    fit.offset = (area - fit.canvas * fit.scale) * 0.5f;
    return fit;
}

glm::vec2 CanvasFit::to_window(glm::vec2 canvas_point) const {
    return offset + canvas_point * scale;
}

glm::vec2 CanvasFit::to_canvas(glm::vec2 window_pixel) const {
    return (window_pixel - offset) / scale;
}

glm::vec2 CanvasFit::size() const {
    return canvas * scale;
}

}  // namespace engine::render
