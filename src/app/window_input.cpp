#include "app/window_input.h"

#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_touch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <glm/geometric.hpp>

#include "platform/combat/third_person_camera.h"
#include "platform/ui/ui_rect.h"

namespace kivra::app {

namespace {

using engine::combat::HeroInput;
using engine::combat::ThirdPersonCamera;

// The crosshair: the middle of the canvas, whatever the screen's shape.
glm::vec2 canvas_centre() {
    return engine::ui::UiRect::canvas_size() * 0.5f;
}

// Without a mapping callback the window point is taken as a canvas point unchanged.
glm::vec2 to_canvas(const WindowInput::Screen& screen, glm::vec2 window_point) {
    return screen.window_to_canvas ? screen.window_to_canvas(window_point) : window_point;
}

// Without a callback a touch during play can only become the stick or a view drag, and a free left
// press during play recaptures the mouse.
TouchTarget target_at(const WindowInput::Screen& screen, glm::vec2 canvas_point) {
    return screen.touch_target ? screen.touch_target(canvas_point) : TouchTarget::Nothing;
}

// The keys that the engine's ui and menus read.
std::optional<engine::Key> engine_key(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_ESCAPE:
            return engine::Key::Escape;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return engine::Key::Enter;
        case SDL_SCANCODE_SPACE:
            return engine::Key::Space;
        case SDL_SCANCODE_LEFT:
            return engine::Key::Left;
        case SDL_SCANCODE_RIGHT:
            return engine::Key::Right;
        case SDL_SCANCODE_UP:
            return engine::Key::Up;
        case SDL_SCANCODE_DOWN:
            return engine::Key::Down;
        default:
            return std::nullopt;
    }
}

// The hero's button that a key presses, if any.
bool HeroInput::*hero_press(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_R:
            return &HeroInput::reload;
        case SDL_SCANCODE_SPACE:
            return &HeroInput::cover;
        case SDL_SCANCODE_Q:
            return &HeroInput::previous_weapon;
        case SDL_SCANCODE_E:
            return &HeroInput::next_weapon;
        default:
            return nullptr;
    }
}

// Mouse events that SDL makes up from touches: the touches themselves are mapped instead.
bool from_touch(Uint32 which) {
    return which == SDL_TOUCH_MOUSEID;
}

}  // namespace

void WindowInput::handle(const SDL_Event& event, const Screen& screen,
                         engine::Input& engine_input) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            key(event.key, engine_input);
            break;
        case SDL_MOUSEMOTION:
            if (from_touch(event.motion.which)) break;
            if (captured_) {
                // Relative motion adds up over all events before the next apply(). Screen y grows
                // downward, so it is subtracted: 10 pixels up (yrel -10) raises the pitch by 1.5
                // degrees.
                turn_.x += static_cast<float>(event.motion.xrel) * kMouseDegreesPerPixel;
                turn_.y -= static_cast<float>(event.motion.yrel) * kMouseDegreesPerPixel;
            } else {
                const glm::vec2 at = to_canvas(screen, {static_cast<float>(event.motion.x),
                                                        static_cast<float>(event.motion.y)});
                engine_input.queue_pointer_move(at.x, at.y);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!from_touch(event.button.which)) mouse_button(event.button, screen, engine_input);
            break;
        case SDL_MOUSEWHEEL: {
            if (from_touch(event.wheel.which)) break;
            int steps = event.wheel.y;
            // SDL negates the wheel values in flipped mode; undoing that keeps the same finger
            // direction on the same weapon step.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
            if (steps > 0) presses_.next_weapon = true;
            if (steps < 0) presses_.previous_weapon = true;
            break;
        }
        case SDL_FINGERDOWN:
            finger_down(event.tfinger, screen, engine_input);
            break;
        case SDL_FINGERMOTION:
            finger_motion(event.tfinger, screen, engine_input);
            break;
        case SDL_FINGERUP:
            finger_up(event.tfinger, screen, engine_input);
            break;
        default:
            break;
    }
}

void WindowInput::key(const SDL_KeyboardEvent& e, engine::Input& engine_input) {
    const bool down = e.type == SDL_KEYDOWN;
    const SDL_Scancode code = e.keysym.scancode;
    // The walk keys are levels, so they are set before the repeat check: a repeat merely stores
    // the same value again.
    switch (code) {
        case SDL_SCANCODE_W:
            forward_ = down;
            break;
        case SDL_SCANCODE_S:
            back_ = down;
            break;
        case SDL_SCANCODE_A:
            left_ = down;
            break;
        case SDL_SCANCODE_D:
            right_ = down;
            break;
        default:
            break;
    }
    if (e.repeat != 0) return;  // a held key's repeats press nothing again
    if (auto k = engine_key(code)) engine_input.queue_key(*k, down);
    // The grenade is aimed while its key is held (its arc shows) and thrown when it is let go.
    if (code == SDL_SCANCODE_G) {
        // A release throws only if its press was seen here, so a stray key-up does nothing. The
        // throw waits in presses_ while the held flag drops at once.
        if (!down && grenade_held_) presses_.grenade = true;
        grenade_held_ = down;
    }
    if (!down) return;
    if (bool HeroInput::*flag = hero_press(code)) presses_.*flag = true;
    if (code == SDL_SCANCODE_ESCAPE && captured_) {
        uncapture(engine_input);
        released_ = true;
    }
}

void WindowInput::mouse_button(const SDL_MouseButtonEvent& e, const Screen& screen,
                               engine::Input& engine_input) {
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    if (e.button == SDL_BUTTON_RIGHT) {
        mouse_aim_ = down;
        return;
    }
    if (e.button != SDL_BUTTON_LEFT) return;
    if (down) touch_last_ = false;
    if (captured_) {
        mouse_fire_ = down;
        if (down && !pointer_at_centre_) {
            engine_input.queue_pointer(true, canvas_centre().x, canvas_centre().y);
            pointer_at_centre_ = true;
        } else if (!down && pointer_at_centre_) {
            engine_input.queue_pointer(false, canvas_centre().x, canvas_centre().y);
            pointer_at_centre_ = false;
        } else if (!down && ui_pointer_down_) {
            // Pressed on the ui before the capture (play resumed while it was held): the ui's
            // pointer comes up where it went down, so that it is not left held.
            engine_input.queue_pointer(false, ui_pointer_at_.x, ui_pointer_at_.y);
            ui_pointer_down_ = false;
        }
        return;
    }
    const glm::vec2 at = to_canvas(screen, {static_cast<float>(e.x), static_cast<float>(e.y)});
    if (down && playing_ && target_at(screen, at) != TouchTarget::Ui) {
        capture(engine_input);  // a click into the fight takes the pointer back; it fires nothing
        return;
    }
    ui_pointer_down_ = down;
    ui_pointer_at_ = at;
    engine_input.queue_pointer(down, at.x, at.y);
}

// SDL gives finger positions as fractions of the window: (0.25, 0.5) in a 1280 x 720 window is the
// point (320, 360), which is then mapped to the canvas.
glm::vec2 WindowInput::touch_point(const SDL_TouchFingerEvent& e, const Screen& screen) {
    return to_canvas(screen, {e.x * screen.window_size.x, e.y * screen.window_size.y});
}

// The result points into fingers_ and holds only until the next removal, because finger_up() moves
// the last entry into the freed slot.
WindowInput::Finger* WindowInput::finger(SDL_FingerID id) {
    for (int i = 0; i < finger_count_; ++i) {
        if (fingers_[i].id == id) return &fingers_[i];
    }
    return nullptr;
}

bool WindowInput::pointer_finger_down() const {
    for (int i = 0; i < finger_count_; ++i) {
        if (fingers_[i].pointer) return true;
    }
    return false;
}

void WindowInput::finger_down(const SDL_TouchFingerEvent& e, const Screen& screen,
                              engine::Input& engine_input) {
    touch_seen_ = true;
    touch_last_ = true;
    if (captured_) uncapture(engine_input);  // a touch player has no mouse to look with
    if (finger(e.fingerId) != nullptr || finger_count_ == kMaxFingers) return;
    Finger f;
    f.id = e.fingerId;
    f.at = touch_point(e, screen);
    const TouchTarget target = playing_ ? target_at(screen, f.at) : TouchTarget::Ui;
    const bool stick_held = std::any_of(fingers_, fingers_ + finger_count_, [](const Finger& g) {
        return g.role == FingerRole::Stick;
    });
    switch (target) {
        case TouchTarget::Ui:
            f.role = FingerRole::Pointer;
            break;
        case TouchTarget::Fire:
            f.role = FingerRole::Fire;
            ++fire_fingers_;
            break;
        case TouchTarget::Aim:
            f.role = FingerRole::Aim;
            touch_aim_ = !touch_aim_;
            break;
        // A press of the hero's button; the finger then looks around, as on Fire.
        case TouchTarget::Cover:
            f.role = FingerRole::Look;
            presses_.cover = true;
            break;
        case TouchTarget::Reload:
            f.role = FingerRole::Look;
            presses_.reload = true;
            break;
        case TouchTarget::Nothing:
            f.role = f.at.x < engine::ui::UiRect::canvas_size().x * kStickZone && !stick_held
                         ? FingerRole::Stick
                         : FingerRole::Look;
            break;
    }
    if (f.role == FingerRole::Stick) stick_ = Stick{f.at, f.at};
    // The ui's pointer follows one finger at a time: a tap on a control, or the fire button
    // (which the kit's pointer readers follow, as they follow the mouse's fire).
    if ((f.role == FingerRole::Pointer || f.role == FingerRole::Fire) && !pointer_finger_down()) {
        f.pointer = true;
        engine_input.queue_pointer(true, f.at.x, f.at.y);
    }
    fingers_[finger_count_++] = f;
}

void WindowInput::finger_motion(const SDL_TouchFingerEvent& e, const Screen& screen,
                                engine::Input& engine_input) {
    Finger* f = finger(e.fingerId);
    if (f == nullptr) return;
    const glm::vec2 at = touch_point(e, screen);
    // Measured from the finger's last position, not from where it landed, so each event adds just
    // its own part: 8 canvas pixels to the right turn the yaw by 2 degrees.
    const glm::vec2 moved = at - f->at;
    f->at = at;
    if (f->pointer) engine_input.queue_pointer_move(at.x, at.y);
    switch (f->role) {
        case FingerRole::Stick: {
            // stick_ is set whenever a finger has this role, and reset when that finger lifts. An
            // offset of (120, 0) is cut to (90, 0); normalize runs only on offsets longer than the
            // radius, so never on a zero vector.
            glm::vec2 offset = at - stick_->centre;
            if (glm::length(offset) > kStickRadius) offset = glm::normalize(offset) * kStickRadius;
            stick_->knob = stick_->centre + offset;
            break;
        }
        case FingerRole::Look:
        case FingerRole::Fire:
        case FingerRole::Aim:
            turn_.x += moved.x * kTouchDegreesPerPixel;
            turn_.y -= moved.y * kTouchDegreesPerPixel;
            break;
        case FingerRole::Pointer:
            break;
    }
}

// Undoes what the finger held: the ui's pointer, its count among the firing fingers, or the stick.
// The last entry then fills the gap, so the table stays packed but not in landing order.
void WindowInput::finger_up(const SDL_TouchFingerEvent& e, const Screen& screen,
                            engine::Input& engine_input) {
    Finger* f = finger(e.fingerId);
    if (f == nullptr) return;
    const glm::vec2 at = touch_point(e, screen);
    if (f->pointer) engine_input.queue_pointer(false, at.x, at.y);
    if (f->role == FingerRole::Fire) --fire_fingers_;
    if (f->role == FingerRole::Stick) stick_.reset();
    *f = fingers_[--finger_count_];
}

// Queues nothing: the pointer goes down at the crosshair only with the next left press.
void WindowInput::capture(engine::Input&) {
    captured_ = true;
    released_ = false;
}

void WindowInput::uncapture(engine::Input& engine_input) {
    captured_ = false;
    mouse_fire_ = false;
    if (pointer_at_centre_) {
        engine_input.queue_pointer(false, canvas_centre().x, canvas_centre().y);
        pointer_at_centre_ = false;
    }
}

void WindowInput::release_capture(engine::Input& engine_input) {
    if (!captured_) return;
    uncapture(engine_input);
    released_ = true;
}

void WindowInput::set_playing(bool playing, engine::Input& engine_input) {
    // Acts on changes alone, so calling it every frame with the same value does not undo an Escape
    // or a lost focus.
    if (playing == playing_) return;
    playing_ = playing;
    if (!playing) {
        uncapture(engine_input);
        released_ = false;  // the next return to play takes the pointer again
    } else if (!touch_last_ && !released_) {
        capture(engine_input);
    }
}

std::optional<WindowInput::Stick> WindowInput::stick() const {
    return stick_;
}

void WindowInput::apply(HeroInput& hero, std::optional<glm::vec2> view) {
    // Opposite keys cancel: W with S gives 0 forward, D alone gives (1, 0).
    glm::vec2 move{static_cast<float>(right_) - static_cast<float>(left_),
                   static_cast<float>(forward_) - static_cast<float>(back_)};
    if (stick_) {
        // A held stick replaces the keys. A knob 45 pixels above the centre gives an offset of (0,
        // -0.5) and so a move of (0, 0.5), half speed forward.
        const glm::vec2 offset = (stick_->knob - stick_->centre) / kStickRadius;
        move = {offset.x, -offset.y};  // up the screen is forward
    }
    hero.move = move;
    // The yaw ends between -180 and 180: 170 turned by 20 becomes -170.
    const glm::vec2 from = view ? *view : glm::vec2(hero.yaw, hero.pitch);
    // Kept within one turn, so that the angle loses no precision over a long game.
    hero.yaw = static_cast<float>(std::remainder(from.x + turn_.x, 360.0f));
    // Motion past a limit is lost, not saved up, because turn_ is cleared below; turning back
    // responds at once.
    hero.pitch =
        std::clamp(from.y + turn_.y, ThirdPersonCamera::kMinPitch, ThirdPersonCamera::kMaxPitch);
    // The touch aim switch outlives a pause but has no effect outside play.
    hero.aim = mouse_aim_ || (playing_ && touch_aim_);
    hero.grenadeAim = grenade_held_;
    hero.fire = (captured_ && mouse_fire_) || (playing_ && fire_fingers_ > 0);
    // One-shot presses are merged, so one already set on the hero survives; the held controls
    // above are overwritten.
    hero.reload = hero.reload || presses_.reload;
    hero.cover = hero.cover || presses_.cover;
    hero.grenade = hero.grenade || presses_.grenade;
    hero.next_weapon = hero.next_weapon || presses_.next_weapon;
    hero.previous_weapon = hero.previous_weapon || presses_.previous_weapon;
    drop_pending();
}

// Held keys, buttons and fingers stay as they are, since their releases are still to come.
void WindowInput::drop_pending() {
    presses_ = {};
    turn_ = glm::vec2(0.0f);
}

// Takes a copy because it sorts. Ten values at 0.95 give rank ceil(9.5) = 10, so index 9, the
// largest; four at 0.5 give rank 2, index 1. A fraction of 0 gives the smallest.
double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const double rank =
        std::ceil(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(values.size()));
    const std::size_t index = rank < 1.0 ? 0 : static_cast<std::size_t>(rank) - 1;
    return values[std::min(index, values.size() - 1)];
}

std::string percentiles_text(const std::vector<double>& ms) {
    char text[128];
    std::snprintf(text, sizeof text, "p50 %.2f ms p95 %.2f ms p99 %.2f ms frames %zu",
                  percentile(ms, 0.50), percentile(ms, 0.95), percentile(ms, 0.99), ms.size());
    return text;
}

double ratio(double scene, double bare) {
    return bare > 0.0 ? scene / bare : 0.0;
}

}  // namespace kivra::app
