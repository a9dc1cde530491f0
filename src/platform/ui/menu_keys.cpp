#include "platform/ui/menu_keys.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
    // Checked last, since the keys above may have hidden or covered the focused control; with the
    // focus gone, the next arrow press starts at the top left.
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
    std::vector<GameObject*> candidates;
    for (GameObject* o : element_order(e)) {
        if (o != from && reachable(e, *o)) candidates.push_back(o);
    }
    if (from == nullptr) {
        // The first press: the control nearest the top left.
        GameObject* best = nullptr;
        float best_score = std::numeric_limits<float>::max();
        for (GameObject* o : candidates) {
            const glm::vec2 c = drawn_rect(*o).centre();
            if (c.x + c.y < best_score) {
                best_score = c.x + c.y;
                best = o;
            }
        }
        if (best != nullptr) focused = best;
        return;
    }
    // In reading order: the next control that way in the nearest line of controls (a row for
    // Up and Down, the same row for Left and Right), then the one closest across; a control off
    // every line is reached as the nearest that way.
    const Rect here = drawn_rect(*from);
    const glm::vec2 at = here.centre();
    const auto along_of = [&](const glm::vec2& c) { return (c.x - at.x) * dx + (c.y - at.y) * dy; };
    const auto across_of = [&](const glm::vec2& c) {
        return std::abs((c.x - at.x) * dy - (c.y - at.y) * dx);
    };
    const auto same_row = [&](const Rect& r) {
        return r.y < here.y + here.height && here.y < r.y + r.height;
    };
    float line = std::numeric_limits<float>::max();  // the nearest line's distance that way
    for (GameObject* o : candidates) {
        const Rect r = drawn_rect(*o);
        const float along = along_of(r.centre());
        if (along <= 1.0f) continue;
        // Left and Right keep to the row; Up and Down leave it.
        if (same_row(r) != (dx != 0.0f)) continue;
        line = std::min(line, along);
    }
    GameObject* best = nullptr;
    float best_score = std::numeric_limits<float>::max();
    for (GameObject* o : candidates) {
        const Rect r = drawn_rect(*o);
        const glm::vec2 c = r.centre();
        const float along = along_of(c);
        if (along <= 1.0f) continue;  // not that way
        float score = 0.0f;
        if (line < std::numeric_limits<float>::max()) {
            // Within the nearest line: a row is the controls whose centres lie within half a
            // control's height of the nearest one's.
            const bool in_line =
                dx != 0.0f ? same_row(r)
                           : !same_row(r) && along <= line + std::max(r.height, here.height) * 0.5f;
            if (!in_line) continue;
            score = across_of(c);
        } else {
            score = along + 2.0f * across_of(c);
        }
        if (score < best_score) {
            best_score = score;
            best = o;
        }
    }
    if (best != nullptr) focused = best;
}

}  // namespace engine::ui
