/*
 * Fits the fixed-size ui canvas into a window's drawable area and maps points between the two,
 * with the one scale and offset that for_drawable works out.
 */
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
    // The smaller ratio keeps the whole canvas visible: 1920 x 1200 gives min(1.5, 1.67) = 1.5,
    // and so an offset of (0, 60).
    fit.scale = std::min(area.x / kWidth, area.y / kHeight);
    fit.offset = (area - glm::vec2{kWidth, kHeight} * fit.scale) * 0.5f;
    return fit;
}

glm::vec2 CanvasFit::to_window(glm::vec2 canvas_point) const {
    return offset + canvas_point * scale;
}

glm::vec2 CanvasFit::to_canvas(glm::vec2 window_pixel) const {
    return (window_pixel - offset) / scale;
}

glm::vec2 CanvasFit::size() const {
    return glm::vec2{engine::ui::UiRect::kCanvasWidth, engine::ui::UiRect::kCanvasHeight} * scale;
}

}  // namespace engine::render
