/*
 * Finds the element that a canvas point reaches and turns a press and a release into a button
 * click. Each hit test rebuilds the draw order from the live objects and walks it backwards, so
 * the last one drawn wins. Engine input and scripted clicks both pass through PointerClicks, whose
 * only state is a reference to the pressed element, set by the press and cleared by the release.
 */
#include "platform/ui/pointer.h"

#include <algorithm>
#include <cstdio>

#include "platform/engine/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

namespace {

// Adds the parent before its children, which makes the order back to front; an inactive object
// leaves out its whole subtree.
void collect(engine::GameObject& object, std::vector<engine::GameObject*>& out) {
    if (!object.active_in_hierarchy()) return;
    out.push_back(&object);
    for (engine::GameObject* child : object.children()) collect(*child, out);
}

bool blocking_component(const engine::GameObject& object) {
    for (Image* image : object.get_components<Image>()) {
        if (image->enabled() && image->blocks_pointer) return true;
    }
    for (Panel* panel : object.get_components<Panel>()) {
        if (panel->enabled() && panel->blocks_pointer) return true;
    }
    return false;
}

// Skips disabled buttons, so one of them does not hide an enabled one after it. Both takes_pointer
// and release ask here, so the button that takes the pointer is the one clicked.
Button* enabled_button(const engine::GameObject& object) {
    for (Button* b : object.get_components<Button>()) {
        if (b->enabled()) return b;
    }
    return nullptr;
}

std::string point_text(glm::vec2 p) {
    char text[48];
    std::snprintf(text, sizeof text, "(%.0f, %.0f)", static_cast<double>(p.x),
                  static_cast<double>(p.y));
    return text;
}

}  // namespace

std::vector<engine::GameObject*> draw_order(const engine::Engine& engine) {
    // The roots of the trees, in the order their first component was made.
    std::vector<engine::GameObject*> roots;
    // A tree is met once for each of its components found, so the search below keeps only the
    // root's first place.
    for (engine::Component* c : engine.find_objects_of_type<engine::Component>()) {
        engine::GameObject* root = &c->game_object().root();
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
    }
    std::vector<engine::GameObject*> order;
    for (engine::GameObject* root : roots) collect(*root, order);
    return order;
}

bool takes_pointer(const engine::GameObject& object) {
    if (!object.active_in_hierarchy()) return false;
    return enabled_button(object) != nullptr || blocking_component(object);
}

engine::GameObject* hit_test(const engine::Engine& engine, glm::vec2 point) {
    // The canvas's right and bottom edges are outside: x = 1280 reaches nothing, even where an
    // element extends past the edge.
    if (!UiRect::canvas().contains(point)) return nullptr;
    const std::vector<engine::GameObject*> order = draw_order(engine);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (takes_pointer(**it) && drawn_rect(**it).contains(point)) return *it;
    }
    return nullptr;
}

void PointerClicks::press(const engine::Engine& engine, glm::vec2 point) {
    pressed_ = hit_test(engine, point);
}

ClickResult PointerClicks::release(const engine::Engine& engine, glm::vec2 point) {
    ClickResult result;
    result.target = hit_test(engine, point);
    engine::GameObject* pressed = pressed_.get();
    // Cleared before any outcome is decided, so one press gives at most one click, even when the
    // release lands elsewhere.
    pressed_ = nullptr;
    // Null needs its own test: a press and a release that both reached nothing would compare
    // equal, and the target is dereferenced below.
    if (result.target == nullptr || result.target != pressed) return result;
    if (Button* button = enabled_button(*result.target)) result.answered = button->click();
    // The click may have destroyed what it reached.
    if (!result.target->alive()) result.target = nullptr;
    return result;
}

void PointerClicks::read_input(engine::Engine& engine) {
    const engine::Input& input = engine.input();
    const glm::vec2 point{input.pointer_x(), input.pointer_y()};
    // The press goes first, so a tap that goes down and up within one frame still clicks.
    if (input.pointer_down()) press(engine, point);
    if (input.pointer_up()) release(engine, point);
}

ClickResult click_at(const engine::Engine& engine, glm::vec2 point) {
    PointerClicks clicks;
    clicks.press(engine, point);
    return clicks.release(engine, point);
}

std::string object_path(const engine::GameObject& object) {
    std::string path = object.name();
    for (const engine::GameObject* o = object.parent(); o != nullptr; o = o->parent()) {
        path = o->name() + "/" + path;
    }
    return path;
}

std::string click_control(const engine::Engine& engine, std::string_view name) {
    engine::GameObject* control = nullptr;
    for (Button* button : engine.find_objects_of_type<Button>()) {
        if (button->enabled() && button->game_object().name() == name) {
            control = &button->game_object();
            break;
        }
    }
    const std::string quoted = "'" + std::string(name) + "'";
    if (control == nullptr) return "no active button named " + quoted;
    const glm::vec2 point = drawn_rect(*control).centre();
    // Tested ahead of the click so that a covered control is reported and whatever covers it is
    // not clicked by mistake.
    engine::GameObject* taker = hit_test(engine, point);
    if (taker == nullptr) {
        return "nothing takes a click at " + point_text(point) + ", where " + quoted + " is";
    }
    if (taker != control) {
        return "the click on " + quoted + " at " + point_text(point) + " went to '" +
               object_path(*taker) + "'";
    }
    const ClickResult result = click_at(engine, point);
    if (!result.answered) return "the button " + quoted + " did not answer (not interactable)";
    return {};
}

PointerInput::PointerInput(engine::Engine& engine) : engine_(&engine) {
    // The hook captures this object's address, so the object must stay in place while the hook is
    // registered; that is why it cannot be copied.
    hook_ = engine.add_hook(engine::Hook::Input, [this] { clicks_.read_input(*engine_); });
}

PointerInput::~PointerInput() {
    // Only the pointer is compared here, so an engine that is no longer the current one is not
    // touched.
    if (engine::Engine::current() == engine_) engine_->remove_hook(hook_);
}

}  // namespace engine::ui
