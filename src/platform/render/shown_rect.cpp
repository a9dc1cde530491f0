#include "platform/render/shown_rect.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/engine.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/pointer.h"

namespace engine::render {

engine::ui::Rect view_shown_rect(const engine::Engine& engine) {
    using engine::ui::Rect;
    const Rect canvas = engine::ui::UiRect::canvas();
    float left = canvas.x, right = canvas.x + canvas.width;
    float top = canvas.y, bottom = canvas.y + canvas.height;
    for (const engine::GameObject* object : engine::ui::element_order(engine)) {
        bool opaque = false;
        for (const auto& c : object->components()) {
            if (!c->alive() || !c->enabled()) continue;
            if (const auto* panel = dynamic_cast<const engine::ui::Panel*>(c.get())) {
                opaque = opaque || panel->color.a >= 1.0f;
            } else if (const auto* image = dynamic_cast<const engine::ui::Image*>(c.get())) {
                opaque = opaque || (image->color.a >= 1.0f && image->fill_amount >= 1.0f);
            }
        }
        if (!opaque) continue;
        const Rect r = engine::ui::drawn_rect(*object);
        if (!(r.width > 0.0f) || !(r.height > 0.0f)) continue;
        const float r_right = r.x + r.width, r_bottom = r.y + r.height;
        // Whole pixels only: a rectangle that leaves part of a pixel at its edge covers less.
        const bool full_height = r.y <= top && r_bottom >= bottom;
        const bool full_width = r.x <= left && r_right >= right;
        if (full_height && r.x <= left) left = std::max(left, std::floor(r_right));
        if (full_height && r_right >= right) right = std::min(right, std::ceil(r.x));
        if (full_width && r.y <= top) top = std::max(top, std::floor(r_bottom));
        if (full_width && r_bottom >= bottom) bottom = std::min(bottom, std::ceil(r.y));
    }
    return Rect{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
}

}  // namespace engine::render
