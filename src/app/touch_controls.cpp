#include "app/touch_controls.h"

#include <string>

#include "platform/ui/image.h"
#include "platform/ui/pointer.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"

namespace kivra::app {

namespace {

using engine::GameObject;
using engine::ui::Color;

// A rectangle of `size` canvas pixels centred at `centre`, inside a parent covering the canvas;
// `corner`: the parent's corner the centre counts from ((0, 0) the top left, (1, 1) the bottom
// right).
// `safe`: it keeps to the screen's safe area (clear of a notch), as what sits at the screen's
// edges does; a stick under a finger stays where the finger is.
void place(GameObject& object, glm::vec2 centre, glm::vec2 size, glm::vec2 corner = {0, 0},
           bool safe = true) {
    auto* rect = object.get_component<engine::ui::UiRect>();
    rect->keeps_to_safe_area = safe;
    rect->anchor_min = rect->anchor_max = corner;
    rect->offset_min = centre - size * 0.5f;
    rect->offset_max = centre + size * 0.5f;
}

// The buttons keep to the bottom right corner, under the right thumb, on a screen of any shape:
// their places on the 1280 x 720 reference, counted from its bottom right corner.
constexpr glm::vec2 kCorner{1.0f, 1.0f};
glm::vec2 from_corner(float x, float y) {
    return glm::vec2{x, y} -
           glm::vec2{engine::ui::UiRect::kCanvasWidth, engine::ui::UiRect::kCanvasHeight};
}

GameObject& image(engine::Engine& engine, const std::string& name, GameObject* parent,
                  glm::vec2 centre, glm::vec2 size, Color color, bool takes_pointer,
                  glm::vec2 corner = {0, 0}) {
    auto& o = engine.create_object(name, parent);
    o.add_component<engine::ui::UiRect>();
    place(o, centre, size, corner);
    auto& img = o.add_component<engine::ui::Image>();
    img.color = color;
    img.blocks_pointer = takes_pointer;
    img.round = true;
    return o;
}

GameObject& control(engine::Engine& engine, const std::string& name, GameObject& parent,
                    glm::vec2 centre, glm::vec2 size, const std::string& caption) {
    auto& o =
        image(engine, name, &parent, centre, size, {0.1f, 0.1f, 0.1f, 0.35f}, true, kCorner);
    auto& label = engine.create_object("Label", &o);
    auto& rect = label.add_component<engine::ui::UiRect>();
    rect.anchor_min = {0.0f, 0.0f};
    rect.anchor_max = {1.0f, 1.0f};
    rect.offset_min = rect.offset_max = {0.0f, 0.0f};
    auto& text = label.add_component<engine::ui::Text>();
    text.text = caption;
    text.font_size = 28;
    text.color = {1, 1, 1, 0.85f};
    return o;
}

}  // namespace

TouchControls::TouchControls(engine::Engine& engine) : engine_(&engine) {
    auto& root = engine.create_object("TouchControls");
    auto& rect = root.add_component<engine::ui::UiRect>();
    rect.anchor_min = {0.0f, 0.0f};
    rect.anchor_max = {1.0f, 1.0f};
    rect.offset_min = rect.offset_max = {0.0f, 0.0f};
    fire_ = &control(engine, "FireControl", root, from_corner(kFireX, kFireY),
                     {kFireWidth, kFireHeight}, "Fire");
    aim_ = &control(engine, "AimControl", root, from_corner(kAimX, kAimY),
                    {kAimWidth, kAimHeight}, "Aim");
    cover_ = &control(engine, "CoverControl", root, from_corner(kCoverX, kCoverY),
                      glm::vec2(kButtonSize), "Cover");
    reload_ = &control(engine, "ReloadControl", root, from_corner(kReloadX, kReloadY),
                       glm::vec2(kButtonSize), "Reload");
    stick_ = &image(engine, "MoveStick", &root, {0, 0}, glm::vec2(kStickSize),
                    {1.0f, 1.0f, 1.0f, 0.15f}, false);
    knob_ = &image(engine, "Knob", stick_.get(), {0, 0}, glm::vec2(kKnobSize),
                   {1.0f, 1.0f, 1.0f, 0.4f}, false);
    root.set_active(false);
    engine.dont_destroy_on_load(root);
    root_ = &root;
}

TouchTarget TouchControls::target_at(glm::vec2 canvas_point) const {
    const GameObject* hit = engine::ui::hit_test(*engine_, canvas_point);
    if (hit == nullptr) return TouchTarget::Nothing;
    if (hit == fire_.get()) return TouchTarget::Fire;
    if (hit == aim_.get()) return TouchTarget::Aim;
    if (hit == cover_.get()) return TouchTarget::Cover;
    if (hit == reload_.get()) return TouchTarget::Reload;
    return TouchTarget::Ui;
}

void TouchControls::update(const WindowInput& input) {
    GameObject* root = root_.get();
    if (root == nullptr) return;
    const bool shown = input.touch_seen() && input.playing();
    if (root->active_self() != shown) root->set_active(shown);
    if (!shown) return;
    // The stick where the finger holds it; while none does, faintly where a left thumb rests,
    // from the bottom left corner, so that the player sees where to move from.
    const auto stick = input.stick();
    if (GameObject* s = stick_.get()) {
        const glm::vec2 centre = stick ? stick->centre : kStickRest;
        const glm::vec2 knob = stick ? stick->knob - stick->centre : glm::vec2(0.0f);
        place(*s, centre, glm::vec2(kStickSize), stick ? glm::vec2(0, 0) : glm::vec2(0, 1),
              !stick);
        // The knob's parent is the stick: its place is relative to the stick's corner.
        if (GameObject* k = knob_.get()) {
            place(*k, knob + glm::vec2(kStickSize * 0.5f), glm::vec2(kKnobSize), {0, 0}, false);
            if (auto* img = k->get_component<engine::ui::Image>()) {
                img->color = {1.0f, 1.0f, 1.0f, stick ? 0.4f : 0.15f};
            }
        }
        if (auto* img = s->get_component<engine::ui::Image>()) {
            img->color = {1.0f, 1.0f, 1.0f, stick ? 0.15f : 0.06f};
        }
    }
    // The controls light up while held.
    const auto tint = [](GameObject* o, bool on) {
        if (o == nullptr) return;
        if (auto* img = o->get_component<engine::ui::Image>()) {
            img->color = on ? Color{0.9f, 0.5f, 0.1f, 0.55f} : Color{0.1f, 0.1f, 0.1f, 0.35f};
        }
    };
    tint(fire_.get(), input.touch_firing());
    tint(aim_.get(), input.touch_aim());
}

}  // namespace kivra::app
