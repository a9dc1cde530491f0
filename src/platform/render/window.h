#pragma once

#include <filesystem>
#include <glm/vec2.hpp>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
union SDL_Event;

namespace engine {
class Engine;
}

namespace engine::render {

struct WindowOptions {
    int width = 1280;
    int height = 720;
    std::string title = "kivra";
    bool vsync = true;
    bool resizable = true;
    // The ui's font (its bold face for the ui's texts, the regular one for the developer
    // overlay). A face that cannot be read falls back to the other; with neither, ImGui's
    // built-in font is used and a warning logged.
    std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::filesystem::path bold_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
};

// The game's window: SDL2 with an OpenGL 3.3 core context (OpenGL ES 3.0, WebGL 2, in the
// browser) and Dear ImGui on it (SDL2 and OpenGL 3 back ends, the DejaVu Sans font sized to the
// window). One per process.
class Window {
  public:
    // Opens the window; null, with the reason in `error`, when there is no display or no
    // OpenGL 3.3.
    static std::unique_ptr<Window> Open(const WindowOptions& options, std::string& error);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    SDL_Window* sdl_window() const noexcept;
    // Size of the drawable area in pixels.
    glm::ivec2 drawable_size() const;
    void toggle_fullscreen();
    bool fullscreen() const noexcept;
    // Hands an event to ImGui (the developer overlay); call for every event polled.
    void process_event(const SDL_Event& event);

    // Where the ui's canvas lies in the window: the 1280 x 720 reference grown to the window's
    // shape and scaled to cover it whole (render/canvas.h); the ui's canvas size follows. Window
    // pixels are the drawable's pixels, as in a capture; they follow every resize.
    glm::vec2 window_to_canvas(glm::vec2 window_pixel) const;
    glm::vec2 canvas_to_window(glm::vec2 canvas_point) const;
    float canvas_scale() const;
    // A point in SDL's window coordinates (mouse and touch events) on the canvas. It is
    // window_to_canvas where the window's size is its drawable's (X11); on a high-density
    // display SDL's coordinates are points, and this scales them to pixels first.
    glm::vec2 mouse_to_canvas(glm::vec2 window_point) const;

    // One frame: clears, draws the engine's loaded scenes (the 3D view from the active camera
    // into the canvas's area, then the crosshair and the enemies' health displays, then the ui
    // components in draw order over them), then `overlay_lines` (the developer overlay) when
    // not empty. Does not present.
    void draw(const engine::Engine& engine, const std::vector<std::string>& overlay_lines = {});
    // What the last frame's particles cost: draw calls (one for all of them) and particles drawn.
    int particle_draw_calls() const;
    int particles_drawn() const;
    // The bare frame the frame-time benchmark compares against: a clear and nothing else.
    void draw_clear();
    // Writes what has been drawn in this frame (the back buffer) as an RGBA PNG of the drawable
    // size. False, with the reason, when it cannot be written.
    bool capture_png(const std::filesystem::path& path, std::string& error);
    // Shows the frame (waits for vsync when it is on).
    void present();
    // Makes every GL object of the window anew (the renderers' programs, buffers and vertex
    // arrays, the font texture): after a context was lost and given back (a browser's WebGL),
    // what was made before is gone with it. False, with the reason, when the shaders fail.
    bool remake_gl(std::string& error);
    // The 3D view's internal resolution now, as a share of the canvas's pixels (1: full). It
    // follows the frames' times; the ui is always at full resolution.
    float view_scale() const noexcept;
    // Draws since the window was opened (or its GL objects made anew) that used a program in a
    // pass, or a mesh, for the first time, or grew a buffer's store: what the window's warm-up
    // missed. Every program is drawn once when the window opens, in a pixel that is cleared
    // before anything shows, so that a driver that finishes its programs at their first draw (a
    // browser's, a software one) does not do it in the first frames of a level.
    int cold_draws() const noexcept;

  private:
    struct Impl;
    explicit Window(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Writes RGBA pixels, rows top to bottom, as a PNG file. False, with the reason, on failure.
bool write_png(const std::filesystem::path& path, int width, int height,
               const std::vector<unsigned char>& rgba, std::string& error);
// Reads a PNG file into RGBA pixels (for tests and tools). False, with the reason, on failure.
bool read_png(const std::filesystem::path& path, int& width, int& height,
              std::vector<unsigned char>& rgba, std::string& error);

}  // namespace engine::render
