#include "platform/ui/menu_keys.h"

#include <cmath>
#include <limits>

#include "platform/engine/engine.h"
#include "platform/ui/button.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_rect.h"

namespace engine::ui {

namespace {

// The control a click at its centre would press.
bool reachable(const Engine& engine, const GameObject& object) {
    const auto* button = object.get_component<Button>();
    if (button == nullptr || !button->enabled() || !button->interactable ||
        !object.active_in_hierarchy())
        return false;
    return hit_test(engine, drawn_rect(object).centre()) == &object;
}

}  // namespace

void MenuKeys::update() {
    Input& input = engine().input();
    if (input.key_down(Key::Escape) && CloseTopPanel()) input.consume_key_down(Key::Escape);
    if (input.key_down(Key::Left)) MoveFocus(-1, 0);
    if (input.key_down(Key::Right)) MoveFocus(1, 0);
    if (input.key_down(Key::Up)) MoveFocus(0, -1);
    if (input.key_down(Key::Down)) MoveFocus(0, 1);
    if (input.key_down(Key::Enter)) {
        GameObject* f = focused.get();
        if (f != nullptr && reachable(engine(), *f)) f->get_component<Button>()->click();
    }
    if (GameObject* f = focused.get(); f != nullptr && !reachable(engine(), *f)) focused = nullptr;
}

bool MenuKeys::CloseTopPanel() {
    for (auto it = closeOnBack.rbegin(); it != closeOnBack.rend(); ++it) {
        GameObject* panel = it->get();
        if (panel != nullptr && panel->active_in_hierarchy()) {
            panel->set_active(false);
            return true;
        }
    }
    return false;
}

void MenuKeys::MoveFocus(float dx, float dy) {
    const Engine& e = engine();
    GameObject* from = focused.get();
    const glm::vec2 at = from != nullptr ? drawn_rect(*from).centre() : glm::vec2(0.0f);
    GameObject* best = nullptr;
    float best_score = std::numeric_limits<float>::max();
    for (GameObject* o : element_order(e)) {
        if (o == from || !reachable(e, *o)) continue;
        const glm::vec2 c = drawn_rect(*o).centre();
        const glm::vec2 d = c - at;
        float score = 0.0f;
        if (from == nullptr) {
            score = c.x + c.y;  // the first press: the control nearest the top left
        } else {
            const float along = d.x * dx + d.y * dy;
            if (along <= 1.0f) continue;  // not that way
            const float across = std::abs(d.x * dy - d.y * dx);
            score = along + 2.0f * across;
        }
        if (score < best_score) {
            best_score = score;
            best = o;
        }
    }
    if (best != nullptr) focused = best;
}

}  // namespace engine::ui
