#pragma once

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "platform/engine/object.h"

namespace engine::ui {

// A rectangle on the reference canvas, in canvas pixels: (x, y) is its top-left corner, y grows
// downwards.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    // Whether the point lies inside: the left and top edges belong to the rectangle, the right
    // and bottom ones to its neighbours. An empty rectangle holds no point.
    bool contains(glm::vec2 point) const noexcept {
        return point.x >= x && point.x < x + width && point.y >= y && point.y < y + height;
    }
    glm::vec2 centre() const noexcept { return {x + width * 0.5f, y + height * 0.5f}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Places an object's ui on the canvas, relative to its parent's rectangle. The canvas is the
// 1280 x 720 reference grown to the screen's shape: 720 high and wider on a wider screen (a
// phone's 19.5:9 is 1560 x 720), 1280 wide and taller on a narrower one (4:3 is 1280 x 960), so
// that it covers the whole screen and what is anchored to its edges sits at the screen's edges.
// Each corner is an anchor inside the parent (a fraction of its size: (0, 0) is the parent's
// top-left corner, (1, 1) its bottom-right one) plus an offset in pixels. Equal anchors give a
// rectangle of fixed size pinned to a point of the parent; distinct anchors stretch with it.
// The renderer scales the reference canvas to the window and applies the object's scale about
// the rectangle's centre; the rectangle itself ignores the transform.
class UiRect : public engine::Component {
  public:
    // The reference canvas: the least the canvas is, and what it is on a 16:9 screen and
    // wherever there is no window.
    static constexpr float kCanvasWidth = 1280;
    static constexpr float kCanvasHeight = 720;
    // The canvas now (the window sets it as its shape changes).
    static glm::vec2 canvas_size() noexcept;
    static void set_canvas_size(glm::vec2 size) noexcept;

    // The screen's safe area: the canvas pixels at its left, top, right and bottom edges that a
    // notch, a rounded corner or the system's bars may hide (none by default and on a desktop;
    // a phone's page sets them).
    static glm::vec4 safe_insets() noexcept;
    static void set_safe_insets(glm::vec4 left_top_right_bottom) noexcept;

    // Anchors count from the parent's rectangle less the safe insets, rather than the parent's
    // whole rectangle: for what keeps to the screen's edges (the HUD, the touch controls) in a
    // parent that covers the screen.
    bool keeps_to_safe_area = false;
    glm::vec2 anchor_min{0.5f};
    glm::vec2 anchor_max{0.5f};
    glm::vec2 offset_min{-50, -15};
    glm::vec2 offset_max{50, 15};

    // This rectangle inside `parent`.
    Rect resolve(const Rect& parent) const;
    // The whole reference canvas: {0, 0, 1280, 720}.
    static Rect canvas();
};

// The object's rectangle on the canvas, resolved through its parents: each ancestor that carries
// a UiRect places its children inside itself, an object without one passes its parent's
// rectangle through, and the top of the tree is the canvas.
Rect screen_rect(const engine::GameObject& object);

// The rectangle as it is drawn: screen_rect scaled about its centre by the object's own scale
// (x and y of its transform), then by each ancestor's scale about that ancestor's centre. A panel
// that an animation has shrunk to nothing covers nothing.
Rect drawn_rect(const engine::GameObject& object);

}  // namespace engine::ui
