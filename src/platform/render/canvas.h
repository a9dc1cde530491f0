#pragma once

#include <glm/vec2.hpp>

namespace engine::render {

// Where the 1280 x 720 reference canvas lies in a drawable area of `drawable` pixels: scaled
// evenly to fit and centred, with bars at the sides (a wider area) or at the top and bottom (a
// taller one). The two mappings are inverses of each other.
struct CanvasFit {
    glm::vec2 offset{0.0f};  // the canvas's top-left corner, in drawable pixels
    float scale = 1.0f;      // drawable pixels per canvas pixel

    static CanvasFit for_drawable(glm::ivec2 drawable);

    glm::vec2 to_window(glm::vec2 canvas_point) const;
    glm::vec2 to_canvas(glm::vec2 window_pixel) const;
    // The canvas's size in drawable pixels.
    glm::vec2 size() const;
};

}  // namespace engine::render
