#pragma once

#include <glm/vec2.hpp>

#include "platform/engine/object.h"

namespace engine::combat {

// What the player asks of the hero in this frame, in one place for every front end: the window
// maps keys, mouse and touches onto it, `kivra sim` its script commands, the bot its decisions.
// The motor and the guns read it; nothing else reads the keyboard, the mouse or touches.
struct HeroInput {
    glm::vec2 move{0.0f};  // x to the right, y forward, each -1 to 1, relative to the camera
    float yaw = 0.0f;      // where the camera looks, in degrees (0 along +z, 90 along +x)
    float pitch = 0.0f;    // degrees above the horizon
    bool aim = false;      // held
    bool fire = false;     // held (the primary pointer button)
    // Held while a throw is being aimed (the game shows its arc); the throw itself is the
    // `grenade` press, which the window gives when the grenade key is let go.
    bool grenadeAim = false;
    // Pressed in this frame; cleared after the frame.
    bool reload = false;
    bool cover = false;
    bool grenade = false;
    bool next_weapon = false;
    bool previous_weapon = false;
};

// The hero's input, on the hero's object. Front ends write `input` before the frame's fixed
// steps; the presses are cleared after the frame's other work.
class HeroControls : public Component {
  public:
    HeroInput input;

    void late_update() override {
        input.reload = input.cover = input.grenade = false;
        input.next_weapon = input.previous_weapon = false;
    }
};

}  // namespace engine::combat
