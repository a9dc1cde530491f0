#include "app/window_script.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <iostream>
#include <optional>
#include <variant>

#include "app/script.h"
#include "app/window_game.h"
#include "app/window_input.h"
#include "devtools/screen_recorder.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/log.h"
#include "platform/random/random.h"
#include "platform/render/screen_capture.h"
#include "platform/render/window.h"
#include "platform/ui/button.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_rect.h"

namespace kivra::app {

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Frames run after the last command at most, for the clicks still waiting.
constexpr int kMaxTailFrames = 600;

using engine::combat::HeroControls;
using engine::combat::ThirdPersonCamera;

// The first active object of that name with an enabled button, in creation order: the control
// `kivra sim`'s click finds.
engine::GameObject* control_named(const engine::Engine& e, const std::string& name) {
    for (auto* button : e.find_objects_of_type<engine::ui::Button>()) {
        if (button->enabled() && button->game_object().name() == name)
            return &button->game_object();
    }
    return nullptr;
}

// While it lives, SDL's queue takes only the script's keyboard, mouse, touch and focus events:
// the player's own (and the motion SDL makes when it captures or lets go of the mouse) would
// make a scripted run depend on what happens around it. Closing the window still comes through.
class ScriptedEventsOnly {
  public:
    ScriptedEventsOnly() {
        SDL_GetEventFilter(&previous_, &previous_data_);
        SDL_SetEventFilter(&ScriptedEventsOnly::filter, this);
    }
    ~ScriptedEventsOnly() { SDL_SetEventFilter(previous_, previous_data_); }
    ScriptedEventsOnly(const ScriptedEventsOnly&) = delete;
    ScriptedEventsOnly& operator=(const ScriptedEventsOnly&) = delete;

    // Pushes one of the script's events.
    bool push(SDL_Event& event) {
        pushing_ = true;
        const int result = SDL_PushEvent(&event);
        pushing_ = false;
        return result >= 0;
    }

  private:
    static int SDLCALL filter(void* data, SDL_Event* event) {
        auto* self = static_cast<ScriptedEventsOnly*>(data);
        if (self->pushing_) return 1;
        switch (event->type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP:
            case SDL_TEXTINPUT:
            case SDL_TEXTEDITING:
            case SDL_MOUSEMOTION:
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
            case SDL_FINGERDOWN:
            case SDL_FINGERUP:
            case SDL_FINGERMOTION: return 0;
            case SDL_WINDOWEVENT:
                switch (event->window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_MAXIMIZED: return 0;
                    default: return 1;
                }
            default: break;
        }
        if (self->previous_ != nullptr) return self->previous_(self->previous_data_, event);
        return 1;
    }

    SDL_EventFilter previous_ = nullptr;
    void* previous_data_ = nullptr;
    bool pushing_ = false;
};

// The script's input as SDL events. Commands change what is wanted; before each frame,
// before_frame() pushes the events that make the window's input so, and has the window take
// them at once (so that the next decision sees the input's state).
class WindowScriptInput : public ScriptInput {
  public:
    explicit WindowScriptInput(WindowGame& game) : game_(game) {}

    std::string click(const std::string& control) override {
        if (control_named(game_.engine(), control) == nullptr)
            return "no active button named '" + control + "'";
        actions_.push_back(Click{control});
        return {};
    }
    void back_key() override { actions_.push_back(Keys{{SDL_SCANCODE_ESCAPE}}); }
    // The window is minimised and loses its focus, or is restored and gets it back, as when the
    // player turns to another window and returns; the window takes it at once.
    void look_away(engine::Engine&, bool away) override {
        if (away) {
            push_window_event(SDL_WINDOWEVENT_FOCUS_LOST);
            push_window_event(SDL_WINDOWEVENT_MINIMIZED);
        } else {
            push_window_event(SDL_WINDOWEVENT_RESTORED);
            push_window_event(SDL_WINDOWEVENT_FOCUS_GAINED);
        }
        take();
    }
    void move(glm::vec2 move) override { actions_.push_back(Move{to_key(move.x), to_key(move.y)}); }
    void look(glm::vec2 yaw_pitch) override { look_ = yaw_pitch; }
    void look_at(HeroControls& hero, ThirdPersonCamera& camera, glm::vec3 point) override {
        // Where the camera would look from in the next frame, without turning it: only the
        // mouse turns it.
        GameObject& self = camera.game_object();
        const float yaw = camera.yaw, pitch = camera.pitch, fov = camera.currentFieldOfView;
        const bool aiming = camera.aiming;
        const glm::vec3 position = self.position();
        const glm::quat rotation = self.transform().local_rotation;
        camera.aiming = aim_.value_or(hero.input.aim);
        camera.LookAt(point);
        look_ = glm::vec2(camera.yaw, camera.pitch);
        camera.yaw = yaw;
        camera.pitch = pitch;
        camera.aiming = aiming;
        camera.currentFieldOfView = fov;
        self.set_position(position);
        self.transform().local_rotation = rotation;
    }
    void fire(bool on) override { fire_ = on; }
    void aim(bool on) override {
        aim_ = on;
        actions_.push_back(Aim{on});
    }
    void press(ScriptButton button) override {
        actions_.push_back(Keys{{scancode_of(button)}});
    }
    // The frame as it stands, before the next command acts: the last frame's state is drawn
    // again (nothing is stepped) and written.
    std::string shot(const std::filesystem::path& file) override {
        if (!engine::render::ScreenCapture::Request(file))
            return "no frame can be captured for '" + file.string() + "'";
        game_.draw();
        return {};
    }

    // Pushes this frame's events and has the window take them. An error message, or empty.
    std::string before_frame() {
        engine::Engine& e = game_.engine();
        game_.input().set_playing(game_.playing(), e.input());
        bool clicked = false;
        while (!actions_.empty()) {
            if (std::holds_alternative<Click>(actions_.front()) && clicked) break;
            Action action = std::move(actions_.front());
            actions_.pop_front();
            if (auto* c = std::get_if<Click>(&action)) {
                if (std::string problem = push_click(c->control); !problem.empty()) return problem;
                clicked = true;
            } else if (auto* k = std::get_if<Keys>(&action)) {
                for (SDL_Scancode code : k->codes) {
                    push_key(code, true);
                    push_key(code, false);
                }
            } else if (auto* m = std::get_if<Move>(&action)) {
                hold_keys(m->x, SDL_SCANCODE_D, SDL_SCANCODE_A, x_);
                hold_keys(m->y, SDL_SCANCODE_W, SDL_SCANCODE_S, y_);
            } else if (auto* a = std::get_if<Aim>(&action)) {
                push_button(SDL_BUTTON_RIGHT, a->on, centre());
            }
            take();
        }
        hold_view_and_fire();
        take();
        return error_;
    }

    // Whether clicks still wait for their frames.
    bool pending() const { return !actions_.empty(); }

  private:
    using GameObject = engine::GameObject;
    struct Click {
        std::string control;
    };
    struct Keys {
        std::vector<SDL_Scancode> codes;  // each pressed and let go
    };
    struct Move {
        int x, y;  // -1, 0 or 1
    };
    struct Aim {
        bool on;
    };
    using Action = std::variant<Click, Keys, Move, Aim>;

    static int to_key(float value) { return static_cast<int>(std::lround(value)); }

    static SDL_Scancode scancode_of(ScriptButton button) {
        switch (button) {
            case ScriptButton::Reload: return SDL_SCANCODE_R;
            case ScriptButton::Cover: return SDL_SCANCODE_SPACE;
            case ScriptButton::Grenade: return SDL_SCANCODE_G;
            case ScriptButton::NextWeapon: return SDL_SCANCODE_E;
            case ScriptButton::PreviousWeapon: return SDL_SCANCODE_Q;
        }
        return SDL_SCANCODE_UNKNOWN;
    }

    Uint32 window_id() const { return SDL_GetWindowID(game_.window().sdl_window()); }

    // The canvas point in SDL's window coordinates (those of mouse events): the inverse of the
    // window's mouse_to_canvas, an even scale and a shift.
    glm::ivec2 to_window(glm::vec2 canvas_point) const {
        const engine::render::Window& w = game_.window();
        const glm::vec2 origin = w.mouse_to_canvas({0.0f, 0.0f});
        const glm::vec2 unit = w.mouse_to_canvas({1000.0f, 1000.0f}) - origin;
        const glm::vec2 p = (canvas_point - origin) * 1000.0f / unit;
        return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
    }
    glm::ivec2 centre() const {
        return to_window(engine::ui::UiRect::canvas_size() * 0.5f);
    }

    void push(SDL_Event& event) {
        event.common.timestamp = SDL_GetTicks();
        if (!events_.push(event) && error_.empty())
            error_ = std::string("an input event could not be queued: ") + SDL_GetError();
    }
    // The window takes the events pushed so far.
    void take() { game_.poll_events(); }

    void push_key(SDL_Scancode code, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = window_id();
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = code;
        event.key.keysym.sym = SDL_GetKeyFromScancode(code);
        push(event);
    }
    void push_button(Uint8 button, bool down, glm::ivec2 at) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = window_id();
        event.button.which = 0;
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        event.button.x = at.x;
        event.button.y = at.y;
        push(event);
    }
    void push_motion(int dx, int dy) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = window_id();
        event.motion.which = 0;
        const glm::ivec2 at = centre();
        event.motion.x = at.x;
        event.motion.y = at.y;
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        push(event);
    }
    void push_window_event(SDL_WindowEventID what) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = window_id();
        event.window.event = what;
        push(event);
    }

    // Holds the key for the sign of `want` (and lets go of the other one).
    void hold_keys(int want, SDL_Scancode plus, SDL_Scancode minus, int& held) {
        if (want == held) return;
        if (held > 0) push_key(plus, false);
        if (held < 0) push_key(minus, false);
        if (want > 0) push_key(plus, true);
        if (want < 0) push_key(minus, true);
        held = want;
    }

    std::string push_click(const std::string& name) {
        engine::Engine& e = game_.engine();
        GameObject* control = control_named(e, name);
        if (control == nullptr) return "no active button named '" + name + "' to click";
        const glm::ivec2 at = to_window(engine::ui::drawn_rect(*control).centre());
        if (game_.input().captured()) {
            // Lets go of the mouse (as the player's Escape or leaving the window would, without
            // pausing the game).
            game_.input().release_capture(game_.engine().input());
            take();
            fire_down_ = false;
        }
        push_button(SDL_BUTTON_LEFT, true, at);
        push_button(SDL_BUTTON_LEFT, false, at);
        return {};
    }

    // A point of the fight where no control lies, for a click that takes the mouse back.
    std::optional<glm::ivec2> free_point() const {
        const engine::Engine& e = game_.engine();
        const float w = engine::ui::UiRect::canvas_size().x;
        const float h = engine::ui::UiRect::canvas_size().y;
        for (glm::vec2 p : {glm::vec2(w * 0.5f, h * 0.5f), glm::vec2(w * 0.5f, h * 0.3f),
                            glm::vec2(w * 0.3f, h * 0.5f), glm::vec2(w * 0.7f, h * 0.3f)}) {
            if (engine::ui::hit_test(e, p) == nullptr) return to_window(p);
        }
        return std::nullopt;
    }

    // During play the mouse is taken back if it was let go; false when it cannot be.
    bool capture() {
        if (game_.input().captured()) return true;
        auto at = free_point();
        if (!at) return false;
        push_button(SDL_BUTTON_LEFT, true, *at);
        push_button(SDL_BUTTON_LEFT, false, *at);
        take();
        return game_.input().captured();
    }

    // While the game is played: the camera turned to the look asked for, and the left button as
    // the fire asked for.
    void hold_view_and_fire() {
        if (!game_.input().captured()) fire_down_ = false;  // letting go of the mouse ended it
        if (!game_.playing()) return;
        engine::Engine& e = game_.engine();
        if (look_) {
            auto* hero = e.find_object_of_type<HeroControls>();
            ThirdPersonCamera* camera =
                hero != nullptr ? hero_camera(e, hero->game_object()) : nullptr;
            if (camera != nullptr) {
                const float per_pixel = WindowInput::kMouseDegreesPerPixel;
                const float yaw = std::remainder(look_->x - camera->yaw, 360.0f);
                const float pitch = std::clamp(look_->y, ThirdPersonCamera::kMinPitch,
                                               ThirdPersonCamera::kMaxPitch) -
                                    camera->pitch;
                const int dx = static_cast<int>(std::lround(yaw / per_pixel));
                const int dy = static_cast<int>(std::lround(-pitch / per_pixel));
                if ((dx != 0 || dy != 0) && capture()) push_motion(dx, dy);
            }
        }
        if (fire_ && *fire_ != fire_down_) {
            if (!*fire_ || capture()) {
                push_button(SDL_BUTTON_LEFT, *fire_, centre());
                fire_down_ = *fire_;
            }
        }
    }

    WindowGame& game_;
    ScriptedEventsOnly events_;
    std::deque<Action> actions_;
    int x_ = 0, y_ = 0;              // the walking keys held: D/A, W/S
    std::optional<glm::vec2> look_;  // the yaw and pitch asked for
    std::optional<bool> fire_, aim_;
    bool fire_down_ = false;  // the left button is held for firing
    std::string error_;
};

// Whether the run may go on: the application has not quit and the window is open.
bool running(WindowGame& game) { return !game.engine().quit_requested() && !game.closed(); }

}  // namespace

int run_window_script(const WindowRunOptions& options, std::ostream& out, std::ostream& err) {
    SimScript script;
    if (std::string problem; !read_checked_script(*options.script, script, problem)) {
        err << "kivra play: " << problem << '\n';
        return 2;
    }
    LogToStream log(err);
    engine::Random::Seed(options.seed);
    int code = 0;
    auto game =
        WindowGame::Open({options.data_dir, /*vsync=*/false, /*real_time=*/false}, err, code);
    if (!game) return code;
    game->start();
    engine::Engine& e = game->engine();
    std::string failure;
    {
        WindowScriptInput input(*game);
        ScriptRun run(script, e, out, input);
        auto step = [&] {
            if (std::string problem = input.before_frame(); !problem.empty()) {
                failure = problem;
                return false;
            }
            if (!running(*game)) return false;
            game->frame(kFrame);
            return true;
        };
        while (const long long frames = run.next()) {
            for (long long i = 0; i < frames && running(*game) && failure.empty(); ++i) step();
            if (!failure.empty()) break;
        }
        if (run.failed()) failure = run.error();
        // The clicks still waiting.
        for (int i = 0; failure.empty() && i < kMaxTailFrames && running(*game) &&
                        input.pending();
             ++i) {
            if (!step()) break;
        }
        if (failure.empty() && game->closed() && !e.quit_requested())
            failure = "the window was closed before the script ended";
    }
    if (!failure.empty()) {
        err << "kivra play: " << failure << '\n';
        code = 1;
    }
    if (game->capture_failures() > 0) code = 1;
    const int closed = game->close(err);
    return code != 0 ? code : closed;
}

int run_window_record(const WindowRunOptions& options, std::ostream& err) {
    LogToStream log(err);
    int code = 0;
    // A recording runs to its end whatever the window's focus.
    auto game = WindowGame::Open(
        {options.data_dir, /*vsync=*/true, /*real_time=*/true, /*stop_when_away=*/false}, err,
        code);
    if (!game) return code;
    game->start(options.scene);
    engine::Engine& e = game->engine();
    engine::Ref<ScreenRecorder> recorder;
    bool placed = false;
    while (running(*game)) {
        const auto frame_start = std::chrono::steady_clock::now();
        if (!game->poll_events()) break;
        game->frame();
        if (!placed && game->started()) {
            // In the scene asked for, once it has come up.
            recorder = &e.create_object("ScreenRecorder").add_component<ScreenRecorder>();
            recorder->maxFrames = *options.record_frames;
            placed = true;
        }
        game->wait_for_target_rate(frame_start);
    }
    const ScreenRecorder* placed_recorder = recorder.get();
    if (game->capture_failures() > 0 ||
        (placed_recorder != nullptr && placed_recorder->imagesLeftOut())) {
        code = 1;
    }
    const int closed = game->close(err);
    return code != 0 ? code : closed;
}

}  // namespace kivra::app
