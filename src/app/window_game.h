#pragma once

#include <SDL2/SDL_events.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window_input.h"
#include "platform/engine/engine.h"

namespace engine::render {
class Window;
}
namespace engine::ui {
class PointerInput;
}

namespace kivra::app {

class GameSession;
class TouchControls;
class WindowAudio;

struct WindowGameOptions {
    std::filesystem::path data_dir;
    bool vsync = true;
    // True: the engine measures its frames with the system clock (a person plays). False: it
    // takes fixed frames (frame() with a length; the bench, scripted runs).
    bool real_time = true;
    // True: the game stops while the player looks away (see WindowGame::away). The tools that
    // must run to their end whatever the window's focus (the bench, recordings) say false.
    bool stop_when_away = true;
};

// Log lines go to standard error while a windowed runner runs.
class LogToStream {
  public:
    explicit LogToStream(std::ostream& err);
    ~LogToStream();
    LogToStream(const LogToStream&) = delete;
    LogToStream& operator=(const LogToStream&) = delete;

  private:
    int id_;
};

// The game in a window, one frame at a time, for every windowed runner (the plain play, the
// frame-time bench, scripted runs and recordings). A frame is:
//
//   poll_events()          SDL's pending events, each through handle_event(): F3 and F11 for the
//                          window, the rest mapped onto the hero's and the engine's input
//   run_engine_frame(s)    one engine frame (real time, or exactly s seconds); at its Input hook
//                          the hero's controls get this frame's input and the ui its clicks
//   draw()                 the frame into the back buffer, then the screenshots asked for
//                          during it (engine::render::ScreenCapture) are written
//   present()              shows it
//
// frame() does the last three in order. A scripted feeder pushes its SDL events (SDL_PushEvent)
// or hands them to handle_event() before each frame, and steps frames of exactly 1/60 s; a
// recorder captures between draw() and present().
class WindowGame {
  public:
    // Opens the window, then the game's session on the data folder. Null when either cannot be
    // opened, after saying why on `err`; `code` is then the process exit code (1).
    static std::unique_ptr<WindowGame> Open(const WindowGameOptions& options, std::ostream& err,
                                            int& code);
    ~WindowGame();
    WindowGame(const WindowGame&) = delete;
    WindowGame& operator=(const WindowGame&) = delete;

    engine::Engine& engine();
    engine::render::Window& window() { return *window_; }
    WindowInput& input() { return input_; }

    // Starts the game at build index 0 as `kivra sim` does; with another scene (a build-list
    // name), that scene is loaded directly once the first has come up.
    void start(const std::optional<std::string>& scene = std::nullopt);
    // Whether the scene asked for by start() is the active one.
    bool started() const;

    // Takes SDL's pending events. False once the window has been closed.
    bool poll_events();
    void handle_event(const SDL_Event& event);
    bool closed() const noexcept { return closed_; }

    void run_engine_frame(std::optional<double> seconds = std::nullopt);
    void draw();
    void present();
    void frame(std::optional<double> seconds = std::nullopt);
    // Screenshots asked for that could not be written (each is logged as an error).
    int capture_failures() const noexcept { return capture_failures_; }
    // Sleeps until the frame begun at `frame_start` has lasted one frame of the application's
    // target frame rate; returns at once when it has none.
    void wait_for_target_rate(std::chrono::steady_clock::time_point frame_start) const;

    // Whether the game is being played: a living hero is present, game time runs and no menu
    // panel that takes the pointer is shown. The pointer is captured for mouse look while it is.
    bool playing() const;

    // The player looks away: the window is minimised or has lost the focus, or the page is
    // hidden. Meanwhile the engine steps no frames and the sound stops (the game hears the
    // application pause); when the player is back, it goes on from the same frame. A game
    // started while the player looks away first comes up (its first scene loads, the profile
    // opens), then stands still.
    bool away() const noexcept { return away_; }
    void set_page_hidden(bool hidden);

    // The developer overlay (F3): the frame rate and the frame times.
    void set_overlay(bool shown) { overlay_ = shown; }
    bool overlay() const noexcept { return overlay_; }
    // Adds one whole frame's time to the overlay's figures.
    void record_frame_time(double milliseconds);
    std::vector<std::string> overlay_lines() const;

    // Quits the game (if it has not) and closes the session, saving the profile. Returns the
    // exit code: 1 after saying on `err` that the profile could not be saved.
    int close(std::ostream& err);

  private:
    WindowGame() = default;
    void write_hero_input();
    void sync_mouse_capture();
    void update_away();
    WindowInput::Screen screen() const;

    std::unique_ptr<engine::render::Window> window_;
    std::unique_ptr<WindowAudio> audio_;  // opened before the session, closed after it
    std::unique_ptr<GameSession> session_;
    std::unique_ptr<engine::ui::PointerInput> pointer_;
    std::unique_ptr<TouchControls> touch_;
    WindowInput input_;
    int hero_hook_ = 0;
    std::optional<std::string> pending_scene_;
    std::string wanted_scene_;
    bool closed_ = false;
    bool relative_mouse_ = false;
    bool overlay_ = false;
    bool stop_when_away_ = true;
    bool came_up_ = false;  // the first scene has been activated
    bool minimized_ = false, unfocused_ = false, page_hidden_ = false;
    bool away_ = false;
    int capture_failures_ = 0;
    std::vector<double> frame_ms_;  // the last kOverlayFrames whole frames, oldest overwritten
    std::size_t next_frame_slot_ = 0;
    static constexpr std::size_t kOverlayFrames = 120;
};

}  // namespace kivra::app
