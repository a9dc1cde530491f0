#pragma once

#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/object.h"
#include "platform/ui/color.h"

namespace engine {
class Engine;
}

namespace engine::ui {

// A clickable control over its object's rectangle (see UiRect). The pointer clicks it through the
// hit test (pointer.h), which the window's mouse and touches and scripted clicks go through;
// click() and click_button press it directly, whatever lies over it.
class Button : public engine::Component {
  public:
    bool interactable = true;
    Color color;

    Button() = default;
    // A copy keeps the button's settings but none of its listeners: whoever wires the original
    // wires the copy anew.
    Button(const Button& other);

    // Adds a listener called on every click, after those added before it. Returns its id for
    // remove_listener; an empty function is not added (id 0).
    int add_listener(std::function<void()> listener);
    void remove_listener(int id);
    void remove_all_listeners();

    // Clicks the button: when it is enabled, its object is active in the scene and it is
    // interactable, calls every listener in the order added and returns true; otherwise calls
    // nothing and returns false. The listeners called are those present when the click began,
    // so a listener may add or remove listeners, or destroy the button's object, and the rest of
    // this click still runs. A listener that throws is logged as an error and the next one runs.
    bool click();

    std::size_t listener_count() const noexcept { return listeners_.size(); }

    // One observer of every button's clicks in the process (the game plays its click sound
    // there): called at each click that calls the listeners, before them. An empty function
    // removes it.
    static void set_click_observer(std::function<void(const Button&)> observer);

  private:
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int next_id_ = 1;
};

// Presses the button on the first active object of that name (in creation order) that has one,
// directly, not through the pointer. False when there is none or the press did nothing.
bool click_button(const engine::Engine& engine, std::string_view object_name);

}  // namespace engine::ui
