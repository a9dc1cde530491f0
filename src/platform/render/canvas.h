#pragma once

#include <glm/vec2.hpp>

namespace engine::render {

// The ui's canvas for a drawable area of `drawable` pixels: the 1280 x 720 reference grown to
// the area's shape (wider or taller, never smaller), scaled evenly to cover the whole area, no
// bars. The two mappings are inverses of each other.
struct CanvasFit {
    glm::vec2 offset{0.0f};  // the canvas's top-left corner, in drawable pixels (0: it covers all)
    float scale = 1.0f;      // drawable pixels per canvas pixel
    glm::vec2 canvas{1280.0f, 720.0f};  // the canvas's size, in canvas pixels

    static CanvasFit for_drawable(glm::ivec2 drawable);

    glm::vec2 to_window(glm::vec2 canvas_point) const;
    glm::vec2 to_canvas(glm::vec2 window_pixel) const;
    // The canvas's size in drawable pixels.
    glm::vec2 size() const;
};

}  // namespace engine::render
