#include "app/window_game.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numeric>
#include <sstream>
#include <thread>

#include "ads/video_screen.h"
#include "app/game_session.h"
#include "app/script.h"
#include "app/touch_controls.h"
#include "app/window_audio.h"
#include "devtools/screen_recorder.h"
#include "platform/combat/character_health.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/render/screen_capture.h"
#include "platform/render/window.h"
#include "platform/storage/store_error.h"
#include "platform/ui/panel.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_rect.h"

namespace kivra::app {

namespace {

using engine::combat::HeroControls;
using engine::combat::ThirdPersonCamera;

// A menu is up: a shown panel that takes the pointer and covers some of the canvas (a panel that
// an animation has shrunk to nothing covers nothing).
bool menu_panel_shown(const engine::Engine& e) {
    for (auto* panel : e.find_objects_of_type<engine::ui::Panel>()) {
        if (!panel->enabled() || !panel->blocks_pointer) continue;
        const engine::ui::Rect r = engine::ui::drawn_rect(panel->game_object());
        if (r.width > 0.0f && r.height > 0.0f) return true;
    }
    return false;
}

}  // namespace

// The listener keeps a reference to the stream, so the stream must outlive this object.
LogToStream::LogToStream(std::ostream& err)
    : id_(engine::log().add_listener([&err](const engine::LogLine& line) {
          err << "[" << engine::to_string(line.level) << "] " << line.text << '\n';
      })) {}

LogToStream::~LogToStream() {
    engine::log().remove_listener(id_);
}

std::unique_ptr<WindowGame> WindowGame::Open(const WindowGameOptions& options, std::ostream& err,
                                             int& code) {
    code = 1;
    std::unique_ptr<WindowGame> game(new WindowGame());
    game->stop_when_away_ = options.stop_when_away;
    engine::render::WindowOptions window_options;
    window_options.vsync = options.vsync;
    std::string error;
    game->window_ = engine::render::Window::Open(window_options, error);
    if (!game->window_) {
        err << "kivra: cannot open the window: " << error << "; run `kivra play --headless`\n";
        return nullptr;
    }
    game->audio_ = start_window_audio();
    try {
        std::unique_ptr<engine::Clock> clock;
        if (options.real_time) clock = std::make_unique<engine::SystemClock>();
        game->session_ = std::make_unique<GameSession>(options.data_dir, std::move(clock));
    } catch (const engine::storage::StoreError& e) {
        err << "kivra: the stored profile cannot be opened: " << e.what() << '\n';
        return nullptr;
    }
    engine::Engine& e = game->engine();
    game->pointer_ = std::make_unique<engine::ui::PointerInput>(e);
    WindowGame* self = game.get();
    game->hero_hook_ = e.add_hook(engine::Hook::Input, [self] { self->write_hero_input(); });
    engine::render::ScreenCapture::SetAvailable(true);
    code = 0;
    return game;
}

// A save error met here is discarded. Call close() first to learn of it; the session is then null
// and this does not close twice.
WindowGame::~WindowGame() {
    if (session_) {
        std::ostringstream sink;
        close(sink);
    }
    engine::render::ScreenCapture::SetAvailable(false);
    if (relative_mouse_) SDL_SetRelativeMouseMode(SDL_FALSE);
}

engine::Engine& WindowGame::engine() {
    return session_->engine();
}

void WindowGame::start(const std::optional<std::string>& scene) {
    engine::Engine& e = engine();
    // The touch controls must exist before the load below, so that they lie under every scene's
    // ui.
    touch_ = std::make_unique<TouchControls>(e);
    // A shown video covers the window with its screen and skip control.
    kivra::InstallVideoScreen(e);
    const engine::BuildList::Entry* entry = e.build_list().at(0);
    const std::string first = entry != nullptr ? entry->name : std::string();
    // Build index 0 is loaded first in every case. Another requested scene waits in pending_scene_
    // until run_engine_frame() sees index 0 active; with no request, or a request for the first
    // scene itself, nothing is pending.
    wanted_scene_ = scene.value_or(first);
    if (wanted_scene_ != first) pending_scene_ = wanted_scene_;
    e.load_scene(0);
}

// False while the requested scene is still waiting, even if the first scene is already up.
bool WindowGame::started() const {
    return !pending_scene_ && session_ && session_->engine().active_scene_name() == wanted_scene_;
}

WindowInput::Screen WindowGame::screen() const {
    WindowInput::Screen s;
    const engine::render::Window* w = window_.get();
    // The callbacks hold bare pointers to the window, controls and engine, so a Screen is built
    // afresh for each event and should not be kept.
    s.window_to_canvas = [w](glm::vec2 p) { return w->mouse_to_canvas(p); };
    int width = 0, height = 0;
    SDL_GetWindowSize(window_->sdl_window(), &width, &height);
    s.window_size = {static_cast<float>(width), static_cast<float>(height)};
    const TouchControls* touch = touch_.get();
    const engine::Engine* e = &session_->engine();
    s.touch_target = [touch, e](glm::vec2 p) {
        if (touch != nullptr) return touch->target_at(p);
        // Before start() there are no touch controls, so whatever is hit counts as ui.
        return engine::ui::hit_test(*e, p) != nullptr ? TouchTarget::Ui : TouchTarget::Nothing;
    };
    return s;
}

bool WindowGame::playing() const {
    const engine::Engine& e = session_->engine();
    const auto* hero = e.find_object_of_type<HeroControls>();
    if (hero == nullptr || e.time_scale() <= 0.0 || menu_panel_shown(e)) return false;
    // A dead hero has no controls: its fall is watched with the pointer free.
    const auto* health = hero->game_object().get_component<engine::combat::CharacterHealth>();
    return health == nullptr || !health->isDead;
}

void WindowGame::set_page_hidden(bool hidden) {
    page_hidden_ = hidden;
    update_away();
}

void WindowGame::update_away() {
    const bool away = stop_when_away_ && came_up_ && (minimized_ || unfocused_ || page_hidden_);
    if (away == away_) return;
    away_ = away;
    engine::Engine& e = engine();
    if (away) input_.release_capture(e.input());
    if (audio_) audio_->mixer().set_paused(away);
    e.application_pause(away);
}

bool WindowGame::poll_events() {
    // The play state is set before the events are handled, as it may have changed since the last
    // frame. The touch flag and the mouse capture follow the events because these can change both.
    input_.set_playing(playing(), engine().input());
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) handle_event(event);
    engine().input().touch_in_use = input_.touch_seen();
    sync_mouse_capture();
    return !closed_;
}

void WindowGame::handle_event(const SDL_Event& event) {
    window_->process_event(event);
    engine::Input& engine_input = engine().input();
    switch (event.type) {
        case SDL_QUIT:
            closed_ = true;
            return;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) closed_ = true;
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                input_.release_capture(engine_input);
#ifndef __EMSCRIPTEN__
            // On the desktop the game stops while its window is minimised or out of focus (a
            // page stops while it is hidden: set_page_hidden).
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    unfocused_ = true;
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    unfocused_ = false;
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    minimized_ = true;
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    minimized_ = false;
                    break;
                default:
                    break;
            }
            update_away();
#endif
            return;
        case SDL_KEYDOWN:
            if (event.key.repeat == 0 && event.key.keysym.scancode == SDL_SCANCODE_F3) {
                overlay_ = !overlay_;
                return;
            }
            if (event.key.repeat == 0 && event.key.keysym.scancode == SDL_SCANCODE_F11) {
                window_->toggle_fullscreen();
                return;
            }
            if (event.key.repeat == 0 && event.key.keysym.scancode == SDL_SCANCODE_F12) {
                // Stops a screen recording at once.
                if (auto* recorder = engine().find_object_of_type<ScreenRecorder>())
                    recorder->StopRecording();
                return;
            }
            break;
        default:
            break;
    }
    input_.handle(event, screen(), engine_input);
    // The first touch shows the touch controls at once, for the fingers that follow it.
    if (event.type == SDL_FINGERDOWN && touch_) touch_->update(input_);
}

void WindowGame::sync_mouse_capture() {
    const bool wanted = input_.captured();
    if (wanted == relative_mouse_) return;
    // The wish is recorded before SDL is asked, so a refusal logs one warning per change and not
    // one per frame.
    relative_mouse_ = wanted;
    if (SDL_SetRelativeMouseMode(wanted ? SDL_TRUE : SDL_FALSE) != 0) {
        engine::log().warning(std::string("The mouse cannot be captured for looking around: ") +
                              SDL_GetError());
    }
}

// Runs inside the engine's step, at its input hook. With no hero in the scene, the pending input
// is dropped instead of waiting for the next one.
void WindowGame::write_hero_input() {
    engine::Engine& e = engine();
    auto* controls = e.find_object_of_type<HeroControls>();
    if (controls == nullptr) {
        input_.drop_pending();
        return;
    }
    // Stays empty when the hero has no camera, so apply() is told that there is no view angle.
    std::optional<glm::vec2> view;
    if (ThirdPersonCamera* camera = hero_camera(e, controls->game_object()))
        view = glm::vec2(camera->yaw, camera->pitch);
    input_.apply(controls->input, view);
}

void WindowGame::run_engine_frame(std::optional<double> seconds) {
    engine::Engine& e = engine();
    if (seconds) {
        e.step(*seconds);
    } else {
        e.run_frame();
    }
    if (audio_) audio_->update_listener(e);
    if (!came_up_ && e.active_scene_build_index() >= 0) {
        came_up_ = true;
        update_away();  // a look away that came before stops the game now
    }
    // The first scene has come up: the one asked for is loaded directly, as `kivra sim`'s `load`.
    if (pending_scene_ && e.active_scene_build_index() == 0) {
        e.load_scene(*pending_scene_);
        pending_scene_.reset();
    }
    // The state after this frame decides the touch controls drawn and the next frame's capture.
    input_.set_playing(playing(), e.input());
    if (touch_) touch_->update(input_);
    sync_mouse_capture();
}

void WindowGame::draw() {
    window_->draw(engine(), overlay_ ? overlay_lines() : std::vector<std::string>{});
    // Requests are served after drawing and before frame() presents, so a screenshot shows the
    // frame just drawn. A failed one is logged and counted, and the others still go ahead.
    for (const auto& path : engine::render::ScreenCapture::TakeRequests()) {
        std::string error;
        if (!window_->capture_png(path, error)) {
            engine::log().error("The screenshot '" + path.string() + "' was not written: " + error);
            ++capture_failures_;
        }
    }
}

void WindowGame::present() {
    window_->present();
}

void WindowGame::wait_for_target_rate(std::chrono::steady_clock::time_point frame_start) const {
    const int rate = session_->engine().application().target_frame_rate;
    // Zero or less means no limit. At a rate of 50 the wait ends 20 ms after the frame began; if
    // that time has passed, it returns at once.
    if (rate <= 0) return;
    std::this_thread::sleep_until(frame_start +
                                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(1.0 / rate)));
}

// Neither waits for the target rate nor records the time; both are left to the caller.
void WindowGame::frame(std::optional<double> seconds) {
    run_engine_frame(seconds);
    draw();
    present();
}

// Keeps the last kOverlayFrames times in a ring. While it fills, the next slot equals the number
// stored; once full, the slot is the oldest entry, which is overwritten.
void WindowGame::record_frame_time(double milliseconds) {
    if (frame_ms_.size() < kOverlayFrames) {
        frame_ms_.push_back(milliseconds);
    } else {
        frame_ms_[next_frame_slot_] = milliseconds;
    }
    next_frame_slot_ = (next_frame_slot_ + 1) % kOverlayFrames;
}

std::vector<std::string> WindowGame::overlay_lines() const {
    if (frame_ms_.empty()) return {"fps -"};
    const double total = std::accumulate(frame_ms_.begin(), frame_ms_.end(), 0.0);
    // Steps back one slot, adding kOverlayFrames so that slot 0 does not go below zero. After
    // three frames the next slot is 3 and this reads index 2; after a wrap to 0 it reads the last
    // index.
    const double last =
        frame_ms_[(next_frame_slot_ + kOverlayFrames - 1) % kOverlayFrames % frame_ms_.size()];
    char line[3][96];
    // The average over the kept frames: 3 frames totalling 50 ms give 60 fps. A zero total shows 0
    // instead of dividing by it.
    std::snprintf(line[0], sizeof line[0], "fps %.0f",
                  total > 0.0 ? 1000.0 * static_cast<double>(frame_ms_.size()) / total : 0.0);
    std::snprintf(line[1], sizeof line[1], "frame %.2f ms", last);
    std::snprintf(line[2], sizeof line[2], "p50 %.2f ms  p95 %.2f ms (last %zu frames)",
                  percentile(frame_ms_, 0.50), percentile(frame_ms_, 0.95), frame_ms_.size());
    return {line[0], line[1], line[2]};
}

// A second call returns 0 and does nothing, even if the first could not save.
int WindowGame::close(std::ostream& err) {
    if (!session_) return 0;
    engine::Engine& e = engine();
    // The hook, pointer input and touch controls all refer to the engine, so they go before the
    // session that owns it.
    e.remove_hook(hero_hook_);
    pointer_.reset();
    touch_.reset();
    if (!e.quit_requested()) e.quit();
    std::string error;
    int code = 0;
    if (!session_->close(error)) {
        err << "kivra: the stored profile could not be saved: " << error << '\n';
        code = 1;
    }
    // The session is dropped even when saving failed, so the error text and code are the caller's
    // only word of it.
    session_.reset();
    return code;
}

}  // namespace kivra::app
