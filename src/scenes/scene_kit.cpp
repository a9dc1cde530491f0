#include "scenes/scene_kit.h"

#include <cmath>

#include "platform/ui/image.h"
#include "platform/ui/panel.h"

namespace kivra::scenes {

engine::GameObject& ui_object(const std::string& name, engine::GameObject* parent,
                              const Place& place) {
    auto& o = engine::Engine::get().create_object(name, parent);
    auto& rect = o.add_component<engine::ui::UiRect>();
    // Equal anchors pin the rectangle to one point, so its size comes from the offsets alone: a
    // 200 by 50 place with offset (10, 0) runs from (-90, -25) to (110, 25).
    rect.anchor_min = rect.anchor_max = place.anchor;
    rect.offset_min = place.offset - place.size * 0.5f;
    rect.offset_max = place.offset + place.size * 0.5f;
    return o;
}

engine::GameObject& ui_fill(const std::string& name, engine::GameObject* parent) {
    auto& o = engine::Engine::get().create_object(name, parent);
    auto& rect = o.add_component<engine::ui::UiRect>();
    rect.anchor_min = {0, 0};
    rect.anchor_max = {1, 1};
    // With the anchors at opposite corners, zero offsets keep the edges on the parent's at any
    // size.
    rect.offset_min = rect.offset_max = {0, 0};
    return o;
}

float type_size(float size) {
    constexpr float kSteps[] = {type::kSmall, type::kBody,   type::kLabel, type::kHeading,
                                type::kTitle, type::kBanner, type::kLogo};
    float best = kSteps[0];
    for (const float step : kSteps) {
        if (std::abs(step - size) <= std::abs(best - size)) best = step;
    }
    return best;
}

engine::ui::Text& text(const std::string& name, engine::GameObject* parent, const Place& place,
                       const std::string& content, float font_size, engine::ui::Color color) {
    auto& t = ui_object(name, parent, place).add_component<engine::ui::Text>();
    t.text = content;
    t.font_size = type_size(font_size);
    t.color = color;
    return t;
}

engine::ui::Button& button(const std::string& name, engine::GameObject* parent, const Place& place,
                           const std::string& caption, std::function<void()> on_click) {
    auto& o = ui_object(name, parent, place);
    auto& b = o.add_component<engine::ui::Button>();
    b.color = {0.15f, 0.35f, 0.6f, 1};
    b.add_listener(std::move(on_click));
    // The caption sits on the button's own object, so callers can restyle it by getting the Text
    // from there.
    auto& label = o.add_component<engine::ui::Text>();
    label.text = caption;
    return b;
}

engine::GameObject& plate(const std::string& name, engine::GameObject* parent, const Place& place,
                          engine::ui::Color color) {
    auto& o = ui_object(name, parent, place);
    o.add_component<engine::ui::Image>().color = color;
    return o;
}

engine::GameObject& panel(const std::string& name, engine::GameObject* parent, bool shown,
                          engine::ui::Color color) {
    auto& o = ui_fill(name, parent);
    o.add_component<engine::ui::Panel>().color = color;
    // Comes after the components are added; callers can still add children to a hidden panel.
    o.set_active(shown);
    return o;
}

engine::GameObject& shape(const std::string& name, engine::render::ShapeKind kind,
                          const glm::vec3& position, const glm::vec3& size, engine::ui::Color color,
                          engine::GameObject* parent) {
    auto& o = engine::Engine::get().create_object(name, parent);
    o.transform().local_position = position;
    auto& s = o.add_component<engine::render::Shape>();
    s.kind = kind;
    s.size = size;
    s.color = color;
    return o;
}

}  // namespace kivra::scenes
