#pragma once

// The 2D layers of the window (internal to the renderer), drawn into an ImGui draw list.

#include <imgui.h>

#include <glm/vec2.hpp>

#include "platform/render/canvas.h"

namespace engine {
class Engine;
}

namespace engine::render {

struct View;

// From canvas points to ImGui's coordinates (window pixels over the frame-buffer scale).
struct ScreenMap {
    CanvasFit fit;
    float pixels_to_imgui = 1.0f;

    ImVec2 point(glm::vec2 canvas_point) const {
        const glm::vec2 p = fit.to_window(canvas_point) * pixels_to_imgui;
        return {p.x, p.y};
    }
    float length(float canvas_length) const { return canvas_length * fit.scale * pixels_to_imgui; }
};

// The crosshair and the enemies' health bars over their heads.
void draw_hud(ImDrawList& list, const engine::Engine& engine, const View& view,
              const ScreenMap& map);

// The ui components of the loaded scenes, back to front: on each object its panel, image,
// button, then text, over its drawn rectangle. `font` is the one texts are drawn with (loaded at
// `font_pixels`).
void draw_ui(ImDrawList& list, const engine::Engine& engine, const ScreenMap& map, ImFont* font);

}  // namespace engine::render
