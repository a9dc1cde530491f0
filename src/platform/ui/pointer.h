#pragma once

#include <glm/vec2.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/object.h"
#include "platform/engine/ref.h"

namespace engine {
class Engine;
}

namespace engine::ui {

// Pointer input for the ui: which element a point of the 1280 x 720 reference canvas reaches,
// and clicks made of a press and a release. The window's mouse and touches, and scripted clicks,
// all go this way.
//
// Elements are drawn in tree order: the ui trees of the loaded scenes in the order they were
// made, each object before its children, children in order. What is drawn later lies on top.
// An element takes the pointer when it is active in the scene and carries an enabled Button (a
// button that is not interactable still takes it, and does nothing), or an enabled Image or
// Panel that blocks the pointer. The pointer reaches the topmost element under it that takes it;
// the elements under that one are not reached, and an element that does not take the pointer
// (a text, a plain image) lets it through.

// The active objects of the loaded scenes, back to front.
std::vector<engine::GameObject*> draw_order(const engine::Engine& engine);

// The elements of draw_order (objects carrying a Panel, Image, Button, Text or Glyph, enabled or
// not), in the same order. Kept with the engine and made again only where a tree changed; the
// reference holds until the next change to the trees.
const std::vector<engine::GameObject*>& element_order(const engine::Engine& engine);

// Whether the object, as it stands, takes the pointer.
bool takes_pointer(const engine::GameObject& object);

// The topmost element at `point` that takes the pointer (its drawn rectangle, see drawn_rect),
// or null: also for a point outside the canvas.
engine::GameObject* hit_test(const engine::Engine& engine, glm::vec2 point);

// What a click reached.
struct ClickResult {
    engine::GameObject* target = nullptr;  // the element that took the release, if any
    bool answered = false;                 // a button there was clicked
};

// Turns presses and releases at canvas points into clicks: the element under a press is kept,
// and a release over that same element clicks its button. A release elsewhere, or over an
// element that has gone, clicks nothing; so does a release with no press before it.
class PointerClicks {
  public:
    void press(const engine::Engine& engine, glm::vec2 point);
    ClickResult release(const engine::Engine& engine, glm::vec2 point);

    // Feeds the frame's primary pointer from the engine's Input (its coordinates are canvas
    // points): a press where it went down in this frame, a release where it came up. Call it once
    // a frame, after the input is read.
    void read_input(engine::Engine& engine);

  private:
    engine::Ref<engine::GameObject> pressed_;
};

// A press and a release at the same point.
ClickResult click_at(const engine::Engine& engine, glm::vec2 point);

// Clicks at the centre of the named control as a player would: the first active object of that
// name (in creation order) that carries a Button, through the hit test. Returns an empty text
// when its button answered; otherwise what went wrong, naming what took the click instead.
std::string click_control(const engine::Engine& engine, std::string_view name);

// The object's name with its ancestors', "Canvas/PauseMenu/ResumeButton".
std::string object_path(const engine::GameObject& object);

// Feeds engine::Input's pointer into clicks at the Input hook of every frame of an engine: what
// the window attaches for its mouse and touches. It lets go of the engine when destroyed.
class PointerInput {
  public:
    explicit PointerInput(engine::Engine& engine);
    ~PointerInput();
    PointerInput(const PointerInput&) = delete;
    PointerInput& operator=(const PointerInput&) = delete;

  private:
    engine::Engine* engine_;
    int hook_ = 0;
    PointerClicks clicks_;
};

}  // namespace engine::ui
