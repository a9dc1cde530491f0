// Stands in for the renderer in a build without it: the window never opens, so `kivra play`
// says so and the headless runners are unaffected.

#include "platform/render/window.h"

namespace engine::render {

struct Window::Impl {};

std::unique_ptr<Window> Window::Open(const WindowOptions&, std::string& error) {
    error = "this build has no renderer";
    return nullptr;
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Window::~Window() = default;
SDL_Window* Window::sdl_window() const noexcept { return nullptr; }
glm::ivec2 Window::drawable_size() const { return {0, 0}; }
void Window::toggle_fullscreen() {}
bool Window::fullscreen() const noexcept { return false; }
void Window::process_event(const SDL_Event&) {}
glm::vec2 Window::window_to_canvas(glm::vec2 p) const { return p; }
glm::vec2 Window::canvas_to_window(glm::vec2 p) const { return p; }
float Window::canvas_scale() const { return 1.0f; }
void Window::draw(const engine::Engine&, const std::vector<std::string>&) {}
void Window::draw_clear() {}
bool Window::capture_png(const std::filesystem::path&, std::string& error) {
    error = "this build has no renderer";
    return false;
}
void Window::present() {}

}  // namespace engine::render
