#include "platform/render/window.h"

#include <SDL.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/engine/engine.h"
#include "platform/engine/log.h"
#include "platform/render/canvas.h"
#include "platform/render/gl.h"
#include "platform/render/lighting.h"
#include "platform/render/particle_draw.h"
#include "platform/render/scene_draw.h"
#include "platform/render/shown_rect.h"
#include "platform/render/ui_draw.h"
#include "platform/render/ui_gl.h"
#include "platform/render/view.h"
#include "platform/ui/ui_rect.h"

namespace engine::render {

namespace {

// The ui's texts come from a font made at this many pixels per canvas pixel of scale, so that
// the usual sizes are drawn from glyphs at least as large; it is made again when the window's
// scale moves by more than kFontRescale.
constexpr float kTextFontCanvasPixels = 48.0f;
constexpr float kFontRescale = 0.2f;
constexpr float kOverlayFontPixels = 15.0f;

bool g_window_open = false;
// SDL's video is started with the first window and kept until the process ends: connecting to
// the display again for each window is slow and, under Xvfb, races the server's reset after its
// last client has gone.
bool g_video_started = false;

// The file's bytes when it is a TrueType or OpenType font (by the tag it starts with); empty
// otherwise. ImGui does not survive being handed something else.
std::vector<char> read_font(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<char> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (data.size() < 12) return {};
    static constexpr char kTags[][4] = {
        {0, 1, 0, 0}, {'t', 'r', 'u', 'e'}, {'O', 'T', 'T', 'O'}, {'t', 't', 'c', 'f'}};
    for (const auto& tag : kTags) {
        if (std::memcmp(data.data(), tag, 4) == 0) return data;
    }
    return {};
}

ImFont* add_font(ImFontAtlas& atlas, const std::vector<char>& data, float pixels,
                 const ImWchar* ranges) {
    // The atlas frees what it is given; it gets a copy of its own.
    void* copy = IM_ALLOC(data.size());
    std::memcpy(copy, data.data(), data.size());
    ImFontConfig config;
    config.FontDataOwnedByAtlas = true;
    return atlas.AddFontFromMemoryTTF(copy, static_cast<int>(data.size()), pixels, &config, ranges);
}

}  // namespace

// The 3D view's internal resolution, as a share of the canvas's pixels in each direction. It
// goes down while frames take most of the display's time and up again when there is room; the
// ui is always drawn at full resolution. A step down that brought no gain (a renderer bound by
// its geometry rather than its pixels, as a software one often is) is taken back and not tried
// again. KIVRA_RENDER_SCALE (0.25 to 1) holds it at one value.
class ViewResolution {
  public:
    static constexpr float kLowest = 0.5f;

    void start(int display_hz) {
        budget_ms_ = 1000.0f / static_cast<float>(display_hz > 0 ? display_hz : 60);
        if (const char* fixed = std::getenv("KIVRA_RENDER_SCALE"); fixed && *fixed) {
            const float value = std::strtof(fixed, nullptr);
            if (value >= 0.25f && value <= 1.0f) {
                scale_ = value;
                held_ = true;
            }
        }
    }
    float scale() const noexcept { return scale_; }

    // One drawn frame's time, from the start of the draw to the end of its present.
    void frame(double ms) {
        if (held_) return;
        recent_[count_++] = static_cast<float>(ms);
        if (count_ < recent_.size()) return;
        count_ = 0;
        std::array<float, 30> sorted = recent_;
        std::nth_element(sorted.begin(), sorted.begin() + 15, sorted.end());
        const float median = sorted[15];
        if (lowered_from_ > 0.0f) {
            // The step before was down: kept only if frames got faster.
            if (median > 0.9f * lowered_from_ms_) {
                scale_ = lowered_from_;
                no_gain_ = true;
            }
            lowered_from_ = 0.0f;
            return;
        }
        if (median > 0.8f * budget_ms_ && !no_gain_ && scale_ > kLowest) {
            lowered_from_ = scale_;
            lowered_from_ms_ = median;
            scale_ = std::max(kLowest, scale_ * 0.85f);
        } else if (median < 0.45f * budget_ms_ && scale_ < 1.0f) {
            scale_ = std::min(1.0f, scale_ / 0.85f);
            if (scale_ > 0.97f) scale_ = 1.0f;
        }
    }

  private:
    float scale_ = 1.0f;
    float budget_ms_ = 1000.0f / 60.0f;
    bool held_ = false;
    bool no_gain_ = false;
    float lowered_from_ = 0.0f;  // the scale before a step down, until it is judged
    float lowered_from_ms_ = 0.0f;
    std::array<float, 30> recent_{};
    std::size_t count_ = 0;
};

// The frame buffer the 3D view is drawn into below full resolution, then scaled onto the
// window's.
struct ViewTarget {
    GLuint framebuffer = 0;
    GLuint color = 0;
    GLuint depth = 0;
    GLsizei width = 0;
    GLsizei height = 0;

    ~ViewTarget() { release(); }
    void release() {
        if (framebuffer != 0) glDeleteFramebuffers(1, &framebuffer);
        if (color != 0) glDeleteRenderbuffers(1, &color);
        if (depth != 0) glDeleteRenderbuffers(1, &depth);
        framebuffer = color = depth = 0;
        width = height = 0;
    }
    // Of this size, made anew when it changed. False when the driver cannot make it.
    bool fit(GLsizei w, GLsizei h) {
        if (framebuffer != 0 && w == width && h == height) return true;
        release();
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!complete) release();
        width = w;
        height = h;
        return complete;
    }
};

struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    bool imgui_context = false;
    bool imgui_sdl = false;
    bool fullscreen = false;
    std::unique_ptr<SceneRenderer> scene;
    std::unique_ptr<ParticleRenderer> particles;
    std::unique_ptr<UiRenderer> ui;
    std::unique_ptr<ViewTarget> view_target;
    ViewResolution resolution;
    std::optional<std::chrono::steady_clock::time_point> drawn_at;  // a draw not yet presented

    std::vector<char> regular_font;
    std::vector<char> bold_font;
    ImVector<ImWchar> glyph_ranges;
    ImFont* text_font = nullptr;
    ImFont* overlay_font = nullptr;
    float font_scale = 0.0f;  // the canvas scale the fonts were made for

    ~Impl() {
        if (imgui_sdl) ImGui_ImplSDL2_Shutdown();
        ui.reset();  // the renderers' GL objects go while the context is still current
        view_target.reset();
        if (imgui_context) ImGui::DestroyContext();
        scene.reset();
        particles.reset();
        if (gl != nullptr) SDL_GL_DeleteContext(gl);
        if (window != nullptr) SDL_DestroyWindow(window);
        g_window_open = false;
        engine::ui::UiRect::set_canvas_size(
            {engine::ui::UiRect::kCanvasWidth, engine::ui::UiRect::kCanvasHeight});
    }

    // Every program drawn once, in the frame buffer's bottom-left pixel, cleared again.
    void warm_up() {
        scene->warm_up();
        particles->warm_up();
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 1, 1);
        glDepthMask(GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }

    glm::ivec2 drawable() const {
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        return {w, h};
    }

    // The canvas for the window's shape now; the ui is laid out on that canvas from here on.
    CanvasFit fit() const {
        const CanvasFit f = CanvasFit::for_drawable(drawable());
        engine::ui::UiRect::set_canvas_size(f.canvas);
        return f;
    }

    // Window pixels (the drawable's) to ImGui's coordinates, which are the window's points.
    float pixels_to_imgui() const {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(window, &w, &h);
        const glm::ivec2 d = drawable();
        return d.x > 0 && w > 0 ? static_cast<float>(w) / static_cast<float>(d.x) : 1.0f;
    }

    void load_font_files(const WindowOptions& options) {
        regular_font = read_font(options.font);
        bold_font = read_font(options.bold_font);
        if (regular_font.empty()) regular_font = bold_font;
        if (bold_font.empty()) bold_font = regular_font;
        if (regular_font.empty()) {
            engine::log().warning("The window's font (" + options.font.string() + ", " +
                                  options.bold_font.string() +
                                  ") is missing or not a font; texts use the built-in font");
        }
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(ImGui::GetIO().Fonts->GetGlyphRangesDefault());
        // Latin letters with marks, dashes, quotes, the ellipsis, arrows and the times sign.
        static const ImWchar extra[] = {0x0100, 0x017F, 0x2010, 0x2027, 0x2190,
                                        0x2193, 0x00D7, 0x00D7, 0};
        builder.AddRanges(extra);
        builder.BuildRanges(&glyph_ranges);
    }

    // Makes the fonts for the canvas scale, when they were made for one too far from it.
    void fit_fonts(float scale) {
        if (font_scale > 0.0f && std::abs(scale / font_scale - 1.0f) <= kFontRescale) return;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        atlas.Clear();
        text_font = nullptr;
        overlay_font = nullptr;
        if (!regular_font.empty()) {
            overlay_font = add_font(atlas, regular_font, kOverlayFontPixels, glyph_ranges.Data);
            const float pixels =
                std::clamp(std::round(kTextFontCanvasPixels * scale), 16.0f, 128.0f);
            text_font = add_font(atlas, bold_font, pixels, glyph_ranges.Data);
        }
        if (overlay_font == nullptr || text_font == nullptr || !atlas.Build()) {
            atlas.Clear();
            overlay_font = atlas.AddFontDefault();
            text_font = overlay_font;
            atlas.Build();
        }
        ui->set_font(atlas);
        font_scale = scale;
    }
};

std::unique_ptr<Window> Window::Open(const WindowOptions& options, std::string& error) {
    if (g_window_open) {
        error = "a window is already open (one per process)";
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    g_window_open = true;  // the Impl clears it when it goes

    if (!g_video_started) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = std::string("no display: ") + SDL_GetError();
            return nullptr;
        }
        // Without a display SDL falls back to drawing nowhere; a game window there would be a
        // window no one sees. Only an explicit SDL_VIDEODRIVER choice gets such a driver.
        const char* driver = SDL_GetCurrentVideoDriver();
        const std::string driver_name = driver != nullptr ? driver : "";
        if ((driver_name == "offscreen" || driver_name == "dummy") &&
            std::getenv("SDL_VIDEODRIVER") == nullptr) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            error = "no display (SDL found only its '" + driver_name +
                    "' video driver; is DISPLAY set?)";
            return nullptr;
        }
        g_video_started = true;
    }

#if defined(__EMSCRIPTEN__)
    // The browser: WebGL 2, which is OpenGL ES 3.0.
    constexpr int kGlMajor = 3, kGlMinor = 0;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    constexpr const char* kGlName = "OpenGL ES 3.0 (WebGL 2)";
#else
    constexpr int kGlMajor = 3, kGlMinor = 3;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    constexpr const char* kGlName = "OpenGL 3.3";
#endif
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, kGlMajor);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, kGlMinor);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const int width = std::max(options.width, 1);
    const int height = std::max(options.height, 1);
    impl->window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (impl->window == nullptr) {
        error = std::string("the window cannot be made: ") + SDL_GetError();
        return nullptr;
    }
    impl->gl = SDL_GL_CreateContext(impl->window);
    if (impl->gl == nullptr) {
        error = std::string("no ") + kGlName + " context: " + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(impl->window, impl->gl);
    GLint major = 0;
    GLint minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < kGlMajor || (major == kGlMajor && minor < kGlMinor)) {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        error = std::string(kGlName) + " is needed; the driver gives " +
                (version != nullptr ? version : "an unknown version");
        return nullptr;
    }
    // Vsync may be refused (some drivers have none); the game then runs on its own frame cap.
    if (SDL_GL_SetSwapInterval(options.vsync ? 1 : 0) != 0 && options.vsync) {
        engine::log().warning(std::string("Vsync is not available: ") + SDL_GetError());
    }

    impl->scene = std::make_unique<SceneRenderer>();
    if (!impl->scene->init(error)) return nullptr;
    impl->particles = std::make_unique<ParticleRenderer>();
    if (!impl->particles->init(error)) return nullptr;

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    impl->imgui_context = true;
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no imgui.ini in whatever directory the game runs from
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    impl->load_font_files(options);
    if (!ImGui_ImplSDL2_InitForOpenGL(impl->window, impl->gl)) {
        error = "the overlay cannot start on the window";
        return nullptr;
    }
    impl->imgui_sdl = true;
    impl->ui = std::make_unique<UiRenderer>();
    if (!impl->ui->init(error)) return nullptr;
    impl->fit_fonts(impl->fit().scale);
    {
        SDL_DisplayMode mode{};
        const int display = SDL_GetWindowDisplayIndex(impl->window);
        const int hz =
            display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 ? mode.refresh_rate : 60;
        impl->resolution.start(hz);
    }
    impl->view_target = std::make_unique<ViewTarget>();
    impl->warm_up();
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() = default;

SDL_Window* Window::sdl_window() const noexcept {
    return impl_->window;
}

glm::ivec2 Window::drawable_size() const {
    return impl_->drawable();
}

void Window::toggle_fullscreen() {
    const bool want = !impl_->fullscreen;
    if (SDL_SetWindowFullscreen(impl_->window, want ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        engine::log().warning(std::string("Fullscreen cannot be changed: ") + SDL_GetError());
        return;
    }
    impl_->fullscreen = want;
}

bool Window::fullscreen() const noexcept {
    return impl_->fullscreen;
}

bool Window::remake_gl(std::string& error) {
    // The old names belong to the lost context: deleting them is a no-op there.
    impl_->scene.reset();
    impl_->particles.reset();
    impl_->ui.reset();
    impl_->view_target.reset();
    // Which the browser answers with errors that the renderers' checks must not take for
    // their own.
    while (glGetError() != GL_NO_ERROR) {
    }
    auto scene = std::make_unique<SceneRenderer>();
    if (!scene->init(error)) return false;
    auto ui = std::make_unique<UiRenderer>();
    if (!ui->init(error)) return false;
    ui->set_font(*ImGui::GetIO().Fonts);
    auto particles = std::make_unique<ParticleRenderer>();
    if (!particles->init(error)) return false;
    impl_->scene = std::move(scene);
    impl_->particles = std::move(particles);
    impl_->ui = std::move(ui);
    impl_->view_target = std::make_unique<ViewTarget>();
    impl_->warm_up();
    return true;
}

void Window::process_event(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
}

glm::vec2 Window::window_to_canvas(glm::vec2 window_pixel) const {
    return impl_->fit().to_canvas(window_pixel);
}

glm::vec2 Window::canvas_to_window(glm::vec2 canvas_point) const {
    return impl_->fit().to_window(canvas_point);
}

float Window::canvas_scale() const {
    return impl_->fit().scale;
}

glm::vec2 Window::mouse_to_canvas(glm::vec2 window_point) const {
    return window_to_canvas(window_point / impl_->pixels_to_imgui());
}

void Window::draw(const engine::Engine& engine, const std::vector<std::string>& overlay_lines) {
    Impl& w = *impl_;
    const glm::ivec2 drawable = w.drawable();
    if (drawable.x <= 0 || drawable.y <= 0) return;  // minimised: nothing shows
    const CanvasFit fit = w.fit();
    w.fit_fonts(fit.scale);
    const View view = active_view(engine);
    // The drawn parts that follow their owners' state are placed now, for this frame only, where
    // they may show; the others only follow.
    const double now = engine.time().time;
    const bool sighted = view.camera_object != nullptr;
    const SceneRenderer::Sight sight =
        sighted ? SceneRenderer::sight(engine, view) : SceneRenderer::Sight{};
    for (Poser* poser : engine.find_objects_of_type<Poser>()) {
        if (!poser->enabled()) continue;
        glm::vec3 center;
        float radius = 0.0f;
        if (poser->reach(center, radius) && !(sighted && sight.may_show(center, radius))) {
            poser->follow(now);
        } else {
            poser->pose(now);
        }
    }

    // The canvas's area in GL's coordinates (from the bottom left), in whole pixels.
    const glm::vec2 size = fit.size();
    const GLint x = static_cast<GLint>(std::lround(fit.offset.x));
    const GLint y =
        static_cast<GLint>(std::lround(static_cast<float>(drawable.y) - fit.offset.y - size.y));
    const GLsizei cw = std::max<GLsizei>(static_cast<GLsizei>(std::lround(size.x)), 1);
    const GLsizei ch = std::max<GLsizei>(static_cast<GLsizei>(std::lround(size.y)), 1);
    const bool bars = x > 0 || y > 0 || cw < drawable.x || ch < drawable.y;
    // The 3D view is drawn only where it shows: opaque ui that covers the canvas from edge to
    // edge (a menu's backdrop) is drawn over the rest anyway. In GL's pixels, rounded outwards.
    const engine::ui::Rect shown = view_shown_rect(engine);
    const GLint sx0 =
        std::max(x, static_cast<GLint>(std::floor(fit.offset.x + shown.x * fit.scale)));
    const GLint sx1 = std::min(
        x + cw, static_cast<GLint>(std::ceil(fit.offset.x + (shown.x + shown.width) * fit.scale)));
    const GLint sy0 =
        std::max(y, static_cast<GLint>(std::floor(static_cast<float>(drawable.y) - fit.offset.y -
                                                  (shown.y + shown.height) * fit.scale)));
    const GLint sy1 =
        std::min(y + ch, static_cast<GLint>(std::ceil(static_cast<float>(drawable.y) -
                                                      fit.offset.y - shown.y * fit.scale)));
    const bool view_shows = sx1 > sx0 && sy1 > sy0;
    const bool scissored = bars || sx0 > x || sy0 > y || sx1 < x + cw || sy1 < y + ch;
    w.drawn_at = std::chrono::steady_clock::now();
    // Below full resolution the view is drawn into a smaller frame buffer of its own.
    const float scale = w.resolution.scale();
    const GLsizei vw = std::max<GLsizei>(1, static_cast<GLsizei>(std::lround(cw * scale)));
    const GLsizei vh = std::max<GLsizei>(1, static_cast<GLsizei>(std::lround(ch * scale)));
    const bool reduced =
        view.camera_object != nullptr && view_shows && scale < 1.0f && w.view_target->fit(vw, vh);
    // The shapes are gathered and the sun's shadow map drawn before the frame is begun.
    if (view.camera_object != nullptr && view_shows) {
        if (reduced) {
            w.scene->prepare(engine, view, {0, 0, vw, vh});
        } else {
            w.scene->prepare(engine, view, {x, y, cw, ch});
        }
    }

    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, drawable.x, drawable.y);
    if (bars) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (scissored) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(sx0, sy0, std::max(sx1 - sx0, 0), std::max(sy1 - sy0, 0));
    }
    const engine::ui::Color& bg = view.background;
    glClearColor(std::clamp(bg.r, 0.0f, 1.0f), std::clamp(bg.g, 0.0f, 1.0f),
                 std::clamp(bg.b, 0.0f, 1.0f), 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (reduced) {
        // The view's own buffer, cleared where it shows; then scaled onto the canvas there.
        const auto to_view = [](GLint v, GLint origin, GLsizei full, GLsizei part) {
            return static_cast<GLint>(
                std::floor(static_cast<float>(v - origin) * static_cast<float>(part) /
                           static_cast<float>(full)));
        };
        glBindFramebuffer(GL_FRAMEBUFFER, w.view_target->framebuffer);
        glEnable(GL_SCISSOR_TEST);
        const GLint vx0 = to_view(sx0, x, cw, vw);
        const GLint vy0 = to_view(sy0, y, ch, vh);
        const GLint vx1 = std::min<GLint>(vw, to_view(sx1, x, cw, vw) + 1);
        const GLint vy1 = std::min<GLint>(vh, to_view(sy1, y, ch, vh) + 1);
        glScissor(vx0, vy0, vx1 - vx0, vy1 - vy0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glViewport(0, 0, vw, vh);
        w.scene->draw_view(view);
        w.particles->draw(ParticleField::shared(), view, now, {vw, vh});
        glBindFramebuffer(GL_READ_FRAMEBUFFER, w.view_target->framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glScissor(sx0, sy0, sx1 - sx0, sy1 - sy0);
        glBlitFramebuffer(0, 0, vw, vh, x, y, x + cw, y + ch, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    } else {
        glViewport(x, y, cw, ch);
        if (view.camera_object != nullptr && view_shows) {
            w.scene->draw_view(view);
            w.particles->draw(ParticleField::shared(), view, now, {cw, ch});
        }
    }
#if !defined(__EMSCRIPTEN__)
    // The 3D view is handed to the driver now: a software renderer then draws it on its threads
    // while this one lays out the hud and the ui, rather than after all of it at the swap. (In
    // a browser an early flush made the frame slower: the page's commands go to the GPU process
    // in one piece at the end of the frame anyway.)
    glFlush();
#endif
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, drawable.x, drawable.y);

    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ScreenMap map{fit, w.pixels_to_imgui()};
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    // Nothing of the game spills into the bars.
    list.PushClipRect(
        map.point({0.0f, 0.0f}),
        map.point(engine::ui::UiRect::canvas_size()), false);
    // The hud belongs to the 3D view; the ui (menus, panels) lies over it.
    draw_hud(list, engine, view, map);
    draw_ui(list, engine, map, w.text_font);
    list.PopClipRect();

    if (!overlay_lines.empty()) {
        ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f));
        ImGui::SetNextWindowBgAlpha(0.6f);
        constexpr ImGuiWindowFlags kFlags =
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
            ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
            ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
        ImGui::PushFont(w.overlay_font);
        if (ImGui::Begin("##overlay", nullptr, kFlags)) {
            for (const std::string& line : overlay_lines) ImGui::TextUnformatted(line.c_str());
        }
        ImGui::End();
        ImGui::PopFont();
    }
    ImGui::Render();
    w.ui->draw(*ImGui::GetDrawData());
}

int Window::particle_draw_calls() const {
    return impl_->particles->draw_calls();
}

int Window::particles_drawn() const {
    return impl_->particles->particles_drawn();
}

void Window::draw_clear() {
    const glm::ivec2 drawable = impl_->drawable();
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    glViewport(0, 0, drawable.x, drawable.y);
    glClearColor(kNoCameraBackground.r, kNoCameraBackground.g, kNoCameraBackground.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

bool Window::capture_png(const std::filesystem::path& path, std::string& error) {
    const glm::ivec2 size = impl_->drawable();
    if (size.x <= 0 || size.y <= 0) {
        error = "cannot capture '" + path.string() + "': the window has no drawable area";
        return false;
    }
    const std::size_t stride = static_cast<std::size_t>(size.x) * 4;
    std::vector<unsigned char> pixels(stride * static_cast<std::size_t>(size.y));
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }  // errors of earlier calls are not this capture's
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size.x, size.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    if (const GLenum gl_error = glGetError(); gl_error != GL_NO_ERROR) {
        error = "cannot capture '" + path.string() + "': reading the frame failed (GL error " +
                std::to_string(gl_error) + ")";
        return false;
    }
    // GL's rows run from the bottom up; a PNG's from the top down. A screenshot is opaque.
    std::vector<unsigned char> rows(pixels.size());
    for (int row = 0; row < size.y; ++row) {
        std::memcpy(rows.data() + stride * static_cast<std::size_t>(row),
                    pixels.data() + stride * static_cast<std::size_t>(size.y - 1 - row), stride);
    }
    for (std::size_t i = 3; i < rows.size(); i += 4) rows[i] = 255;
    return write_png(path, size.x, size.y, rows, error);
}

void Window::present() {
    SDL_GL_SwapWindow(impl_->window);
    if (impl_->drawn_at) {
        impl_->resolution.frame(std::chrono::duration<double, std::milli>(
                                    std::chrono::steady_clock::now() - *impl_->drawn_at)
                                    .count());
        impl_->drawn_at.reset();
    }
}

int Window::cold_draws() const noexcept {
    return impl_->scene->cold_draws() + impl_->particles->cold_draws();
}

float Window::view_scale() const noexcept {
    return impl_->resolution.scale();
}

}  // namespace engine::render
