#pragma once

#include <functional>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <string>

#include "platform/engine/engine.h"
#include "platform/render/shape.h"
#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

// Small helpers that the scene definitions use to make their objects.
namespace kivra::scenes {

// A rectangle of `size` pixels centred at `anchor` (a fraction of the parent) plus `offset`.
struct Place {
    glm::vec2 anchor{0.5f};
    glm::vec2 offset{0.0f};
    glm::vec2 size{200.0f, 50.0f};
};

// The least height of a control a thumb presses, in canvas pixels: a phone's screen shows the
// canvas's 720 lines on about 390 of the page's, so 90 of them are 48 page pixels, the least a
// thumb hits surely.
inline constexpr float kThumbHeight = 90.0f;

// The one type scale of every screen, in canvas pixels: small print (hints, cell captions), body
// text, labels and buttons, headings and the hud's numbers, screen titles, banners, the game's
// name. text() sets every size to the nearest step.
namespace type {
inline constexpr float kSmall = 20.0f;
inline constexpr float kBody = 24.0f;
inline constexpr float kLabel = 28.0f;
inline constexpr float kHeading = 32.0f;
inline constexpr float kTitle = 44.0f;
inline constexpr float kBanner = 56.0f;
inline constexpr float kLogo = 96.0f;
}  // namespace type
// The step of the type scale nearest to `size` (the larger of two as near).
float type_size(float size);

// An object with a UiRect, under `parent` (or top level).
engine::GameObject& ui_object(const std::string& name, engine::GameObject* parent,
                              const Place& place);
// An object whose UiRect covers its whole parent.
engine::GameObject& ui_fill(const std::string& name, engine::GameObject* parent);
engine::ui::Text& text(const std::string& name, engine::GameObject* parent, const Place& place,
                       const std::string& content, float font_size = 24,
                       engine::ui::Color color = engine::ui::kWhite);
// A button with a caption, calling `on_click` when pressed.
engine::ui::Button& button(const std::string& name, engine::GameObject* parent, const Place& place,
                           const std::string& caption, std::function<void()> on_click);
// A plain filled rectangle (a backdrop behind texts and bars); it lets the pointer through.
engine::GameObject& plate(const std::string& name, engine::GameObject* parent, const Place& place,
                          engine::ui::Color color = {0, 0, 0, 0.55f});
// A panel (backdrop) covering its parent, switched off at the start when `shown` is false.
engine::GameObject& panel(const std::string& name, engine::GameObject* parent, bool shown,
                          engine::ui::Color color = {0, 0, 0, 0.6f});
// An object drawn as a primitive shape, at `position` in its parent (top level when none).
engine::GameObject& shape(const std::string& name, engine::render::ShapeKind kind,
                          const glm::vec3& position, const glm::vec3& size, engine::ui::Color color,
                          engine::GameObject* parent = nullptr);

// A call on a component that does nothing once the component is gone.
template <class T, class F>
std::function<void()> on(T& component, F call) {
    return [target = engine::Ref<T>(&component), call] {
        if (T* t = target.get()) call(*t);
    };
}

}  // namespace kivra::scenes
