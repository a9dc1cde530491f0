/*
 * Carries out button clicks: click() checks that the button can be pressed, tells the process-wide
 * observer, then calls copies of the listeners in the order added. click_button looks a button up
 * by its object's name and presses it the same way.
 */
#include "platform/ui/button.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"

namespace engine::ui {

namespace {
std::function<void(const Button&)>& click_observer() {
    static std::function<void(const Button&)> observer;
    return observer;
}
}  // namespace

void Button::set_click_observer(std::function<void(const Button&)> observer) {
    click_observer() = std::move(observer);
}

// The copy's ids start again at 1, so an id from the original must not be used on it.
Button::Button(const Button& other)
    : Component(other), interactable(other.interactable), color(other.color) {}

int Button::add_listener(std::function<void()> listener) {
    // Real ids start at 1, so 0 cannot be mistaken for a listener.
    if (!listener) return 0;
    const int id = next_id_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void Button::remove_listener(int id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void Button::remove_all_listeners() {
    listeners_.clear();
}

bool Button::click() {
    if (!interactable || !is_active_and_enabled()) return false;
    // A listener may change the list or destroy this button, so the click works on copies and
    // touches nothing of the button once the first listener has run.
    std::vector<std::function<void()>> snapshot;
    // Copied before the observer runs too, so listeners it adds or removes do not affect this
    // click.
    snapshot.reserve(listeners_.size());
    for (const auto& entry : listeners_) snapshot.push_back(entry.second);
    // Built now because the object's name may be gone once a listener has destroyed the button.
    const std::string where = "Exception in Button listener on '" + game_object().name() + "': ";
    if (const auto& observer = click_observer()) {
        try {
            observer(*this);
        } catch (const std::exception& e) {
            engine::log().error(where + e.what());
        }
    }
    for (const auto& listener : snapshot) {
        try {
            listener();
        } catch (const std::exception& e) {
            engine::log().error(where + e.what());
        } catch (...) {
            engine::log().error(where + "unknown exception");
        }
    }
    return true;
}

bool click_button(const engine::Engine& engine, std::string_view object_name) {
    for (Button* button : engine.find_objects_of_type<Button>()) {
        // The first match decides: if it cannot be clicked the result is false, and a later button
        // of the same name is not tried.
        if (button->game_object().name() == object_name) return button->click();
    }
    return false;
}

}  // namespace engine::ui
