#pragma once

#include <SDL2/SDL_events.h>

#include <cstdint>
#include <functional>
#include <glm/vec2.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/combat/hero_controls.h"
#include "platform/engine/input.h"

namespace kivra::app {

// What a touch lands on, as the window's ui sees it (see WindowInput::Screen::touch_target).
enum class TouchTarget {
    Nothing,  // no element that takes the pointer: the fight's part of the screen
    Ui,       // a ui element that takes the pointer (a button, a shown panel)
    Fire,     // the touch controls' fire button
    Aim,      // the touch controls' aim button
    Cover,    // the touch controls' cover button: takes or leaves cover, as the cover key
    Reload,   // the touch controls' reload button
};

// The window's keyboard, mouse and touches mapped onto the game's two kinds of input: the hero's
// controls (engine::combat::HeroInput) and the engine's keys and primary pointer (engine::Input,
// which the ui's clicks read). Pure logic over SDL_Event structs: it never calls SDL, so that it
// runs without a window.
//
// Keyboard and mouse (while the pointer is captured):
//   W A S D walk (relative to the camera), mouse look, left button fire (held), right button
//   aim (held), R reload, Space cover, G grenade, Q / wheel down previous weapon, E / wheel up
//   next weapon. Escape is the back key (engine::Key::Escape) and lets go of the pointer.
// The pointer is captured while the game is being played (see set_playing). While it is not
// captured the left button is the ui's primary pointer, in canvas coordinates; a left press
// during play that reaches no ui element captures the pointer again (that press does not fire).
// While it is captured, the left button also holds the primary pointer down at the canvas
// centre (the crosshair), which the kit's pointer readers (the gatling's barrel) follow.
//
// Touches: during play a finger that lands on a ui element is the primary pointer (a tap on a
// button clicks it), one on the fire button fires while it stays down, one on the aim button
// switches aiming on or off; anywhere else, in the left kStickZone of the canvas a finger is a
// move stick centred where it landed (kStickRadius canvas pixels for full speed), to the right of
// it a finger drags the view. Fingers on the fire and aim buttons drag the view too. Outside play
// every finger is the primary pointer (one at a time).
class WindowInput {
  public:
    // Degrees the view turns per pixel of captured mouse motion, and per canvas pixel of a
    // finger's drag.
    static constexpr float kMouseDegreesPerPixel = 0.15f;
    static constexpr float kTouchDegreesPerPixel = 0.25f;
    static constexpr float kStickRadius = 90.0f;
    static constexpr float kStickZone = 0.4f;  // of the canvas width, from the left

    // What the mapping needs to know of the window at the moment of an event.
    struct Screen {
        // Window coordinates (those of SDL's mouse events) to the 1280 x 720 canvas.
        std::function<glm::vec2(glm::vec2)> window_to_canvas;
        glm::vec2 window_size{1280.0f, 720.0f};  // in window coordinates, for touches
        // What a canvas point reaches; none: nothing (every touch in the fight's part).
        std::function<TouchTarget(glm::vec2)> touch_target;
    };

    // The move stick while a finger holds it, in canvas pixels.
    struct Stick {
        glm::vec2 centre{0.0f};
        glm::vec2 knob{0.0f};  // where the finger is, at most kStickRadius from the centre
    };

    // Maps one event. Keys and the primary pointer go to `engine_input` as queued events; the
    // hero's part is kept until apply().
    void handle(const SDL_Event& event, const Screen& screen, engine::Input& engine_input);

    // Whether the game is being played (a hero is present, time runs and no menu panel is up);
    // the runner says so before each frame's events. Leaving play lets go of the pointer (and of
    // a fire held with it); entering play captures it again, unless the player uses touches.
    void set_playing(bool playing, engine::Input& engine_input);
    bool playing() const noexcept { return playing_; }
    // Whether mouse look is on: the runner turns SDL's relative mouse mode on while it is.
    bool captured() const noexcept { return captured_; }
    // Lets go of the pointer until the player clicks into the game again (focus lost).
    void release_capture(engine::Input& engine_input);

    // Writes this frame's input onto the hero's: the held controls, the presses made since the
    // last call (they then last one frame: the hero's controls clear them after it), and the view
    // turned by the motion since the last call, starting from `view` (the camera's yaw and pitch;
    // none: the input's own). The pitch stays within the camera's limits.
    void apply(engine::combat::HeroInput& hero, std::optional<glm::vec2> view);
    // Forgets the presses and the view's motion made since the last apply (no hero to take them).
    void drop_pending();

    // For the touch controls' drawing.
    bool touch_seen() const noexcept { return touch_seen_; }
    std::optional<Stick> stick() const;
    bool touch_aim() const noexcept { return touch_aim_; }
    bool touch_firing() const noexcept { return fire_fingers_ > 0; }

  private:
    enum class FingerRole { Pointer, Stick, Look, Fire, Aim };
    struct Finger {
        SDL_FingerID id = 0;
        FingerRole role = FingerRole::Look;
        glm::vec2 at{0.0f};    // canvas
        bool pointer = false;  // also the primary pointer
    };

    void key(const SDL_KeyboardEvent& e, engine::Input& engine_input);
    void mouse_button(const SDL_MouseButtonEvent& e, const Screen& screen,
                      engine::Input& engine_input);
    void finger_down(const SDL_TouchFingerEvent& e, const Screen& screen,
                     engine::Input& engine_input);
    void finger_motion(const SDL_TouchFingerEvent& e, const Screen& screen,
                       engine::Input& engine_input);
    void finger_up(const SDL_TouchFingerEvent& e, const Screen& screen,
                   engine::Input& engine_input);
    void capture(engine::Input& engine_input);
    void uncapture(engine::Input& engine_input);
    Finger* finger(SDL_FingerID id);
    bool pointer_finger_down() const;
    static glm::vec2 touch_point(const SDL_TouchFingerEvent& e, const Screen& screen);

    // Keyboard and mouse.
    bool forward_ = false, back_ = false, left_ = false, right_ = false;
    bool mouse_fire_ = false;    // left button held while captured
    bool mouse_aim_ = false;     // right button held
    bool grenade_held_ = false;  // the grenade key held: its throw is aimed, and comes on release
    bool pointer_at_centre_ = false;  // the primary pointer held at the crosshair
    bool ui_pointer_down_ = false;    // the primary pointer held by the free mouse, and where
    glm::vec2 ui_pointer_at_{0.0f};
    glm::vec2 turn_{0.0f};               // yaw, pitch degrees since the last apply
    engine::combat::HeroInput presses_;  // only the pressed flags are used

    // Touches.
    static constexpr int kMaxFingers = 10;
    Finger fingers_[kMaxFingers];
    int finger_count_ = 0;
    int fire_fingers_ = 0;
    std::optional<Stick> stick_;
    bool touch_aim_ = false;
    bool touch_seen_ = false;
    bool touch_last_ = false;  // the last pointer device used was a touch screen

    bool playing_ = false;
    bool captured_ = false;
    bool released_ = false;  // let go during play (Escape, focus): no capture until a click
};

// A percentile of frame times by nearest rank: the smallest value with at least `fraction` of
// the values at or below it. 0 for no values.
double percentile(std::vector<double> values, double fraction);
// The bench's line of frame times: "p50 ... ms p95 ... ms p99 ... ms frames N".
std::string percentiles_text(const std::vector<double>& ms);
// scene / bare, 0 when there is no bare time to compare with.
double ratio(double scene, double bare);

}  // namespace kivra::app
