/*
 * Turns queued key and pointer events into the state that one frame sees. The queue calls only
 * append to a list; begin_frame clears the edges of the last frame, then replays the list in
 * order, updating held state, edges and pointer movement for the getters. Releases that a replay
 * puts off are kept apart and join the next one.
 */
#include "platform/engine/input.h"

namespace engine {

void Input::queue_press(Key k) {
    events_.push_back({Event::KeyEvent, k, true, 0, 0});
    events_.push_back({Event::ReleaseKey, k, false, 0, 0});
}

float Input::axis(std::string_view name) const noexcept {
    if (name == "Mouse X") return pointer_dx_;
    return 0.0f;
}

void Input::begin_frame() {
    down_.fill(false);
    up_.fill(false);
    pointer_down_ = pointer_up_ = false;
    pointer_dx_ = 0;

    std::vector<Event> pending;
    pending.swap(events_);
    // Put-off releases go ahead of newer events, so a key pressed again through queue_press
    // meanwhile is seen going up and then down, as a new press.
    pending.insert(pending.begin(), later_.begin(), later_.end());
    later_.clear();
    bool pressed_this_frame[kKeys] = {};
    for (const Event& e : pending) {
        switch (e.kind) {
            case Event::KeyEvent:
                if (e.pressed && !held_[index(e.key)]) {
                    down_[index(e.key)] = true;
                    pressed_this_frame[index(e.key)] = true;
                }
                if (!e.pressed && held_[index(e.key)]) up_[index(e.key)] = true;
                held_[index(e.key)] = e.pressed;
                break;
            case Event::ReleaseKey:
                // A press's release waits for the next frame, so the key reads down for one frame.
                if (pressed_this_frame[index(e.key)]) {
                    later_.push_back({Event::KeyEvent, e.key, false, 0, 0});
                } else if (held_[index(e.key)]) {
                    up_[index(e.key)] = true;
                    held_[index(e.key)] = false;
                }
                break;
            case Event::PointerButton:
                if (e.pressed && !pointer_held_) pointer_down_ = true;
                if (!e.pressed && pointer_held_) pointer_up_ = true;
                pointer_held_ = e.pressed;
                // Movement adds up over the frame's events: from x 10 to 14 and then to 11 gives 4
                // - 3 = 1.
                pointer_dx_ += e.x - pointer_x_;
                pointer_x_ = e.x;
                pointer_y_ = e.y;
                break;
            case Event::PointerMove:
                pointer_dx_ += e.x - pointer_x_;
                pointer_x_ = e.x;
                pointer_y_ = e.y;
                break;
        }
    }
}

}  // namespace engine
