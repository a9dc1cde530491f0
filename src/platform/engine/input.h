#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

namespace engine {

enum class Key : std::size_t { Escape, Enter, Space, Left, Right, Up, Down, Count };

// Keys and the primary pointer as the current frame sees them. Events are queued by a backend
// (the window, or a headless script) and take effect when the frame reads its input.
class Input {
  public:
    bool key(Key k) const noexcept { return held_[index(k)]; }
    bool key_down(Key k) const noexcept { return down_[index(k)]; }
    bool key_up(Key k) const noexcept { return up_[index(k)]; }
    // The press has been acted on: key_down reads false for the rest of this frame, so that one
    // press does one thing (a menu's back key closes a panel and nothing else).
    void consume_key_down(Key k) noexcept { down_[index(k)] = false; }

    bool pointer_held() const noexcept { return pointer_held_; }
    bool pointer_down() const noexcept { return pointer_down_; }
    bool pointer_up() const noexcept { return pointer_up_; }
    float pointer_x() const noexcept { return pointer_x_; }
    float pointer_y() const noexcept { return pointer_y_; }
    float pointer_delta_x() const noexcept { return pointer_dx_; }
    // A named axis as this frame reads it: "Mouse X" is the primary pointer's horizontal movement
    // in this frame (positive to the right). An unknown name reads 0.
    float axis(std::string_view name) const noexcept;

    void queue_key(Key k, bool pressed) { events_.push_back({Event::KeyEvent, k, pressed, 0, 0}); }
    // Down in the next frame and up in the one after: one press of a key.
    void queue_press(Key k);
    void queue_pointer(bool pressed, float x, float y) {
        events_.push_back({Event::PointerButton, Key::Count, pressed, x, y});
    }
    void queue_pointer_move(float x, float y) {
        events_.push_back({Event::PointerMove, Key::Count, false, x, y});
    }

    // The frame's input moment: applies the queued events.
    void begin_frame();

    // The player plays with touches: the window sets it once a finger has touched the screen.
    // What the game asks of the player (the tutorial's prompts) follows it; otherwise it speaks
    // of the mouse and the keys.
    bool touch_in_use = false;

  private:
    static constexpr std::size_t kKeys = static_cast<std::size_t>(Key::Count);
    static std::size_t index(Key k) noexcept { return static_cast<std::size_t>(k) % kKeys; }

    struct Event {
        enum Kind { KeyEvent, PointerButton, PointerMove, ReleaseKey } kind;
        Key key;
        bool pressed;
        float x, y;
    };

    std::array<bool, kKeys> held_{};
    std::array<bool, kKeys> down_{};
    std::array<bool, kKeys> up_{};
    std::vector<Event> events_;
    std::vector<Event> later_;  // releases that belong to the frame after next
    bool pointer_held_ = false, pointer_down_ = false, pointer_up_ = false;
    float pointer_x_ = 0, pointer_y_ = 0, pointer_dx_ = 0;
};

}  // namespace engine
