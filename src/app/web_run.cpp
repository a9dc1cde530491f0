#include "app/web_run.h"

#include <SDL2/SDL.h>
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/backend_settings.h"
#include "app/script.h"
#include "app/window_game.h"
#include "app/window_input.h"
#include "gameplay/ammo_pickup.h"
#include "gameplay/health_pickup.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_character.h"
#include "platform/combat/gun.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/engine.h"
#include "platform/physics/physics_world.h"
#include "platform/random/random.h"
#include "platform/render/gl.h"
#include "platform/render/view.h"
#include "platform/render/window.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/ui_rect.h"
#include "scenes/build_list.h"

namespace kivra::app {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 60.0;
// Frames a directly loaded scene may take to come up before the bench gives up.
constexpr int kMaxStartFrames = 60;

// The frame-time bench of the page: as `kivra play --bench`, at the browser's frames.
struct WebBench {
    std::uint64_t frames = 0;
    int start_frames = 0;
    std::vector<double> scene_ms, bare_ms;
    // The frame being timed (the bare run's, then the scene's) and when its callback began;
    // when each run began.
    bool timing = false;
    SteadyClock::time_point began;
    SteadyClock::time_point bare_began, scene_began, ended;
};

// The page's game: made once, lives until the page goes (the browser calls frame() for it).
struct WebGame {
    std::unique_ptr<WindowGame> game;
    std::unique_ptr<LogToStream> log;
    std::optional<WebBench> bench;
    bool paused = false;
    bool over = false;
    // The WebGL context is lost: nothing is drawn or stepped until it is given back.
    bool context_lost = false;
    // The back key was pressed for the page (its back gesture): let go of at the next frame.
    bool back_down = false;
    // The screen's safe area at its left, top, right and bottom edges, in the page's pixels.
    glm::vec4 safe_area{0.0f};
};

WebGame& web() {
    static WebGame w;
    return w;
}

// The bench's runs begin ("bare", "scene") and end ("end"): web/bench.js reads the browser's
// processes' CPU times there.
EM_JS(void, tell_page_bench_phase, (const char* name), {
    if (Module.kivraBenchPhase) Module.kivraBenchPhase(UTF8ToString(name));
});

EM_JS(void, tell_page_bench_done, (const char* text), {
    if (Module.kivraBenchDone) Module.kivraBenchDone(UTF8ToString(text));
});

// The page's script hears of every frame, to carry the profile's changes to IndexedDB.
EM_JS(void, tell_page_frame_done, (), {
    if (Module.kivraFrameDone) Module.kivraFrameDone();
});

// The extensions a context had are off again in the context the browser gives back.
EM_JS(void, enable_gl_extensions, (), {
    var context = GL.currentContext;
    if (!context) return;
    context.initExtensionsDone = false;
    GL.initExtensions(context);
});

EM_JS(void, tell_page_game_over, (), {
    if (Module.kivraGameOver) Module.kivraGameOver();
});

// One frame of the bench: a run of bare frames (a clear and a present), then a run of the
// scene's frames (fixed 1/60 s steps), each run whole, so that the browser's drawing of a frame
// (which it does after the callback returns, and the GPU process later still) lands in a frame
// of the same run. A frame is timed from its callback to the next one; each run's frames per
// second and mean are over the whole run, from its first callback to the one after its last.
// Run uncapped (Chromium's --disable-frame-rate-limit and --disable-gpu-vsync, as web/bench.js
// does), or every frame takes a display's refresh. The result goes to the console and to
// Module.kivraBenchDone.
void bench_frame(WebGame& w) {
    WebBench& b = *w.bench;
    WindowGame& game = *w.game;
    if (!game.started()) {
        if (++b.start_frames > kMaxStartFrames) {
            std::cerr << "kivra: the scene did not come up for the bench\n";
            w.over = true;
            emscripten_cancel_main_loop();
            return;
        }
        if (game.poll_events()) game.frame(kFrame);
        return;
    }
    const auto now = SteadyClock::now();
    if (b.timing) {
        (b.bare_ms.size() < b.frames ? b.bare_ms : b.scene_ms)
            .push_back(std::chrono::duration<double, std::milli>(now - b.began).count());
    }
    if (!b.timing) {
        b.bare_began = now;
        tell_page_bench_phase("bare");
    } else if (b.bare_ms.size() == b.frames && b.scene_ms.empty()) {
        b.scene_began = now;
        tell_page_bench_phase("scene");
    }
    if (b.scene_ms.size() < b.frames) {
        b.began = now;
        b.timing = true;
        if (!game.poll_events()) return;
        if (b.bare_ms.size() < b.frames) {
            game.window().draw_clear();
            game.present();
        } else {
            game.frame(kFrame);
        }
        return;
    }
    b.ended = now;
    tell_page_bench_phase("end");
    const auto run_text = [&](const char* name, SteadyClock::time_point from,
                              SteadyClock::time_point to, std::size_t frames) {
        const double ms = std::chrono::duration<double, std::milli>(to - from).count();
        char line[128];
        std::snprintf(line, sizeof line, "%s run: mean %.2f ms, %.1f frames a second\n", name,
                      ms / static_cast<double>(frames), 1000.0 * static_cast<double>(frames) / ms);
        return std::string(line);
    };
    std::string text = "scene " + game.engine().active_scene_name() + ' ' +
                       percentiles_text(b.scene_ms) + "\nbare " + percentiles_text(b.bare_ms) +
                       '\n';
    char line[96];
    std::snprintf(line, sizeof line, "ratio p50 %.2f p95 %.2f\n",
                  ratio(percentile(b.scene_ms, 0.50), percentile(b.bare_ms, 0.50)),
                  ratio(percentile(b.scene_ms, 0.95), percentile(b.bare_ms, 0.95)));
    text += line;
    text += run_text("scene", b.scene_began, b.ended, b.scene_ms.size());
    text += run_text("bare", b.bare_began, b.scene_began, b.bare_ms.size());
    std::cout << text << std::flush;
    w.over = true;
    emscripten_cancel_main_loop();
    tell_page_bench_done(text.c_str());
}

// A key of the keyboard as SDL would have it from the page.
void push_key(SDL_Scancode code, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    SDL_PushEvent(&event);
}

void frame() {
    WebGame& w = web();
    if (w.over || !w.game || w.context_lost) return;
    if (w.back_down) {
        w.back_down = false;
        push_key(SDL_SCANCODE_ESCAPE, false);
    }
    if (w.bench) {
        bench_frame(w);
        return;
    }
    const auto start = SteadyClock::now();
    if (!w.game->poll_events() || w.game->engine().quit_requested()) {
        w.over = true;
        w.game->close(std::cerr);
        emscripten_cancel_main_loop();
        tell_page_game_over();
        return;
    }
    // The safe area in canvas pixels: the canvas covers the page whole, so one scale serves.
    int page_width = 0, page_height = 0;
    SDL_GetWindowSize(w.game->window().sdl_window(), &page_width, &page_height);
    const glm::vec2 canvas = engine::ui::UiRect::canvas_size();
    const float to_canvas = page_width > 0 ? canvas.x / static_cast<float>(page_width) : 1.0f;
    engine::ui::UiRect::set_safe_insets(w.safe_area * to_canvas);
    w.game->frame();
    w.game->record_frame_time(
        std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
    tell_page_frame_done();
}

// What a script run in the page may not do: input comes from the page's own touches, clicks
// and keys, never from a script.
class NoScriptInput : public ScriptInput {
  public:
    std::string click(const std::string&) override { return "clicks come from the page's taps"; }
    void back_key() override {}
    void move(glm::vec2) override {}
    void look(glm::vec2) override {}
    void look_at(engine::combat::HeroControls&, engine::combat::ThirdPersonCamera&,
                 glm::vec3) override {}
    void fire(bool) override {}
    void aim(bool) override {}
    void press(ScriptButton) override {}
    std::string shot(const std::filesystem::path&) override { return {}; }
};

// The commands the page may run: none that steps frames or gives input.
bool allowed_in_page(const SimCommand& c) {
    static const char* const allowed[] = {"inspect", "kill", "hurt", "app", "ad", "remote"};
    for (const char* name : allowed) {
        if (c.name == name) return true;
    }
    return false;
}


// The fight as a player sees it, for tests that play by touch: the hero (health, cover, the gun
// in hand), every enemy still standing (whether the hero has a clear line to it and where its
// chest and head show on the page), the crosshair, and the ways a player would walk next: to the
// nearest enemy, to the nearest free cover point facing it and to the nearest ammunition and
// health pickups, each as the push of the move stick ([right, forward] of the view, 1 long)
// towards the next step along the level's grid. Null outside a level.
nlohmann::ordered_json fight_state(engine::Engine& e, engine::render::Window& window,
                                   float to_page) {
    using engine::combat::CharacterMotor;
    auto* controls = e.find_object_of_type<engine::combat::HeroControls>();
    if (controls == nullptr) return nullptr;
    engine::GameObject& hero = controls->game_object();
    auto* motor = hero.get_component<CharacterMotor>();
    if (motor == nullptr) return nullptr;
    const auto page_point = [&](glm::vec2 canvas) {
        const glm::vec2 p = window.canvas_to_window(canvas) * to_page;
        return nlohmann::ordered_json{p.x, p.y};
    };
    const auto flat = [](glm::vec3 v) { return glm::vec3(v.x, 0.0f, v.z); };
    const engine::render::View view = engine::render::active_view(e);
    const engine::combat::ThirdPersonCamera* camera = nullptr;
    for (auto* c : e.find_objects_of_type<engine::combat::ThirdPersonCamera>()) {
        if (c->target.get() == &hero || camera == nullptr) camera = c;
    }
    const float yaw = glm::radians(camera != nullptr ? camera->yaw : controls->input.yaw);
    const glm::vec3 forward{std::sin(yaw), 0.0f, std::cos(yaw)};
    const glm::vec3 right{std::cos(yaw), 0.0f, -std::sin(yaw)};
    auto* field = engine::combat::Battlefield::current(e);
    const glm::vec3 at = hero.position();
    // The stick's push towards `goal`, along the grid where there is one.
    const auto way_to = [&](const glm::vec3& goal) {
        glm::vec3 next = goal;
        if (field != nullptr) {
            for (const glm::vec3& step : field->grid.find_path(at, goal)) {
                if (glm::length(flat(step - at)) >= 0.6f) {
                    next = step;
                    break;
                }
            }
        }
        glm::vec3 d = flat(next - at);
        if (glm::length(d) < 1e-4f) return nlohmann::ordered_json{0.0f, 0.0f};
        d = glm::normalize(d);
        return nlohmann::ordered_json{glm::dot(d, right), glm::dot(d, forward)};
    };

    nlohmann::ordered_json out;
    nlohmann::ordered_json h;
    if (auto* health = hero.get_component<engine::combat::CharacterHealth>()) {
        h["health"] = health->currentHealth;
        h["maxHealth"] = health->maxHealth;
    }
    h["position"] = {at.x, at.y, at.z};
    h["inCover"] = motor->inCover;
    h["coverRefusals"] = motor->coverRefusals;
    if (const engine::combat::Gun* gun = motor->CurrentGun()) {
        h["gun"] = {{"name", gun->game_object().name()},
                    {"currentLoad", gun->currentLoad},
                    {"clipSize", gun->clipSize},
                    {"spareClips", gun->spareClips},
                    {"isReloading", gun->isReloading}};
    }
    out["hero"] = h;
    out["crosshair"] = page_point(engine::ui::UiRect::canvas_size() * 0.5f);

    engine::physics::QueryFilter filter;
    filter.layers = engine::physics::layer_mask(
        {engine::physics::Layer::Default, engine::physics::Layer::World,
         engine::physics::Layer::Hero, engine::physics::Layer::Enemy});
    filter.ignore = &hero;
    auto& world = engine::physics::PhysicsWorld::of(e);
    const glm::vec3 eye = motor->EyePosition();
    nlohmann::ordered_json enemies = nlohmann::ordered_json::array();
    const engine::GameObject* nearest = nullptr;
    float nearest_distance = 0.0f;
    for (auto* enemy : e.find_objects_of_type<engine::combat::EnemyCharacter>()) {
        engine::GameObject& body = enemy->game_object();
        if (!enemy->alive || !body.active_in_hierarchy()) continue;
        auto* enemy_motor = body.get_component<CharacterMotor>();
        const auto sight = enemy_motor != nullptr
                               ? enemy_motor->SightPoints()
                               : std::array<glm::vec3, 3>{body.position(), body.position(),
                                                          body.position()};
        const glm::vec3 chest = sight[1];
        const glm::vec3 d = chest - eye;
        const float distance = glm::length(d);
        bool seen = false;
        if (distance > 1e-3f) {
            auto hit = world.raycast(eye, d / distance, distance + 0.5f, filter);
            seen = hit && hit->game_object() != nullptr &&
                   (hit->game_object() == &body || hit->game_object()->is_descendant_of(body));
        }
        nlohmann::ordered_json entry{{"name", body.name()}, {"distance", distance},
                                     {"seen", seen}};
        const auto shown = view.project_to_canvas(chest);
        entry["at"] = shown ? page_point(*shown) : nlohmann::ordered_json(nullptr);
        const auto head = view.project_to_canvas(sight[0]);
        entry["head"] = head ? page_point(*head) : nlohmann::ordered_json(nullptr);
        enemies.push_back(std::move(entry));
        if (nearest == nullptr || distance < nearest_distance) {
            nearest = &body;
            nearest_distance = distance;
        }
    }
    out["enemies"] = std::move(enemies);
    nlohmann::ordered_json ways;
    ways["enemy"] = nearest != nullptr ? way_to(nearest->position()) : nlohmann::ordered_json();
    ways["cover"] = nullptr;
    if (field != nullptr) {
        const engine::combat::Battlefield::CoverPoint* best = nullptr;
        float best_distance = 0.0f;
        for (const auto& point : field->coverPoints) {
            if (point.takenBy) continue;
            if (nearest != nullptr &&
                glm::dot(point.towards, flat(nearest->position() - point.position)) <= 0.0f)
                continue;
            const float d = glm::length(flat(point.position - at));
            if (best == nullptr || d < best_distance) {
                best = &point;
                best_distance = d;
            }
        }
        if (best != nullptr) {
            ways["cover"] = way_to(best->position);
            ways["coverDistance"] = best_distance;
        }
    }
    // The nearest pickup of ammunition and of health lying in the level.
    const auto nearest_of = [&](const auto& components, const char* key) {
        const engine::GameObject* best = nullptr;
        for (const auto* c : components) {
            const engine::GameObject& o = c->game_object();
            if (!o.active_in_hierarchy()) continue;
            if (best == nullptr || glm::length(flat(o.position() - at)) <
                                       glm::length(flat(best->position() - at)))
                best = &o;
        }
        ways[key] = best != nullptr ? way_to(best->position()) : nlohmann::ordered_json(nullptr);
    };
    nearest_of(e.find_objects_of_type<AmmoPickup>(), "ammo");
    nearest_of(e.find_objects_of_type<HealthPickup>(), "health");
    out["ways"] = std::move(ways);
    return out;
}

}  // namespace

std::string parse_web_arguments(int argc, char** argv, WebRunOptions& options) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name != "--bench" && name != "--frames" && name != "--scene" && name != "--collector")
            return "unknown argument '" + name +
                   "' (arguments: --bench SCENE, --frames N, --scene SCENE, --collector URL)";
        if (i + 1 >= args.size()) return name + " needs a value";
        const std::string& value = args[++i];
        if (name == "--collector") {
            try {
                ValidateBackendUrl("--collector", value);
            } catch (const std::exception& e) {
                return e.what();
            }
            options.collector = value;
        } else if (name == "--bench" || name == "--scene") {
            if (scenes::make_build_list().index_of(value) < 0)
                return name + ": unknown scene '" + value + "'";
            (name == "--bench" ? options.bench_scene : options.start_scene) = value;
        } else {
            std::uint64_t n = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || end != value.data() + value.size() || n == 0 || n > 100000)
                return "--frames takes a number from 1 to 100000, not '" + value + "'";
            options.bench_frames = n;
        }
    }
    return {};
}

int run_web(const WebRunOptions& options, std::ostream& err) {
    WebGame& w = web();
    w.log = std::make_unique<LogToStream>(err);
    int code = 0;
    if (!options.collector.empty()) InstallBackendSettings({options.collector, options.collector});
    if (options.bench_scene) {
        engine::Random::Seed(options.seed);
        w.bench.emplace();
        w.bench->frames = options.bench_frames;
    }
    // vsync: the browser's own frames; real time: the player plays (the bench steps fixed
    // frames).
    w.game =
        WindowGame::Open({options.data_dir, /*vsync=*/true, /*real_time=*/!w.bench}, err, code);
    if (!w.game) return code;
    w.game->start(options.bench_scene ? options.bench_scene : options.start_scene);
    // 0: at the browser's animation frames; true: main() never returns, so what it made lives on.
    emscripten_set_main_loop(frame, 0, true);
    return 0;
}

}  // namespace kivra::app

extern "C" {

EMSCRIPTEN_KEEPALIVE void kivra_web_visibility(int hidden) {
    using kivra::app::web;
    auto& w = web();
    if (!w.game || w.over) return;
    const bool pause = hidden != 0;
    if (pause == w.paused) return;
    w.paused = pause;
    // The game stops where it stands while the page is hidden and goes on from there when it is
    // shown again; the game hears the application pause and resume, as on a phone.
    w.game->set_page_hidden(pause);
}

// The page's back gesture: the device's back key, down in the next frame and up in the one
// after.
EMSCRIPTEN_KEEPALIVE void kivra_web_back() {
    using kivra::app::web;
    auto& w = web();
    if (!w.game || w.over || w.back_down) return;
    kivra::app::push_key(SDL_SCANCODE_ESCAPE, true);
    w.back_down = true;
}

// The canvas's WebGL context was lost (0) or given back (1). While it is lost the game stands
// still: no frame is stepped or drawn. Given back, the window makes its GL objects anew.
EMSCRIPTEN_KEEPALIVE void kivra_web_context(int restored) {
    using kivra::app::web;
    auto& w = web();
    if (!w.game || w.over) return;
    if (restored == 0) {
        w.context_lost = true;
        return;
    }
    if (!w.context_lost) return;
    kivra::app::enable_gl_extensions();
    std::string error;
    if (!w.game->window().remake_gl(error)) {
        std::cerr << "kivra: the picture cannot be made again after the lost WebGL context: "
                  << error << '\n';
        w.over = true;
        emscripten_cancel_main_loop();
        return;
    }
    w.context_lost = false;
}

EMSCRIPTEN_KEEPALIVE int kivra_web_context_lost() {
    return kivra::app::web().context_lost ? 1 : 0;
}

// The screen's safe area, in the page's pixels from its left, top, right and bottom edges (CSS's
// safe-area insets): the HUD and the touch controls keep inside it from the next frame on.
EMSCRIPTEN_KEEPALIVE void kivra_web_safe_area(float left, float top, float right, float bottom) {
    auto& w = kivra::app::web();
    const auto sane = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 400.0f) : 0.0f; };
    w.safe_area = {sane(left), sane(top), sane(right), sane(bottom)};
}

EMSCRIPTEN_KEEPALIVE int kivra_web_paused() {
    return kivra::app::web().paused ? 1 : 0;
}

// The game's state as the page sees it, as JSON: {"scene", "frame", "paused", "playing",
// "drawable": [w, h] (the canvas's pixels), "view_scale" (the 3D view's internal resolution,
// a share of the canvas's pixels), "safe_area": [left, top, right, bottom] (the
// screen's safe-area insets the page gave, in its pixels), "window": [w, h] (the page's pixels), "canvas":
// [x, y, w, h] (the ui's canvas in the page's pixels), "canvas_size": [w, h] (its size in
// canvas pixels: 1280 x 720 grown to the screen's shape), "controls":
// [{"name", "rect": [x, y, w, h]}], each active button that takes clicks, "touch": the touch
// controls shown, "panels": the HUD's health and ammunition panels, alike, "fight": the fight as a
// player sees it (fight_state), or null}, in the page's pixels from the canvas's top left. The
// answer lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* kivra_web_state() {
    using kivra::app::web;
    static std::string answer;
    auto& w = web();
    nlohmann::ordered_json state;
    if (!w.game || w.over) {
        state["over"] = true;
        answer = state.dump();
        return answer.c_str();
    }
    engine::Engine& e = w.game->engine();
    engine::render::Window& window = w.game->window();
    int width = 0, height = 0;
    SDL_GetWindowSize(window.sdl_window(), &width, &height);
    const glm::ivec2 drawable = window.drawable_size();
    const float to_page = drawable.x > 0 ? static_cast<float>(width) / drawable.x : 1.0f;
    state["scene"] = e.active_scene_name();
    state["frame"] = e.time().frame;
    state["paused"] = w.paused;
    state["playing"] = w.game->playing();
    state["drawable"] = {drawable.x, drawable.y};
    state["view_scale"] = window.view_scale();
    state["safe_area"] = {w.safe_area.x, w.safe_area.y, w.safe_area.z, w.safe_area.w};
    state["window"] = {width, height};
    // Where the canvas of the ui lies in the page, and its size in canvas pixels.
    const glm::vec2 top_left = window.canvas_to_window({0.0f, 0.0f}) * to_page;
    const glm::vec2 canvas_size = engine::ui::UiRect::canvas_size();
    const glm::vec2 bottom_right = window.canvas_to_window(canvas_size) * to_page;
    state["canvas_size"] = {canvas_size.x, canvas_size.y};
    state["canvas"] = {top_left.x, top_left.y, bottom_right.x - top_left.x,
                       bottom_right.y - top_left.y};
    nlohmann::ordered_json controls = nlohmann::ordered_json::array();
    for (auto* button : e.find_objects_of_type<engine::ui::Button>()) {
        if (!button->enabled() || !button->game_object().active_in_hierarchy()) continue;
        const engine::ui::Rect r = engine::ui::drawn_rect(button->game_object());
        if (r.width <= 0.0f || r.height <= 0.0f) continue;
        const glm::vec2 a = window.canvas_to_window({r.x, r.y}) * to_page;
        const glm::vec2 b = window.canvas_to_window({r.x + r.width, r.y + r.height}) * to_page;
        controls.push_back(
            {{"name", button->game_object().name()}, {"rect", {a.x, a.y, b.x - a.x, b.y - a.y}}});
    }
    state["controls"] = controls;
    // The touch controls shown (the images that take a touch, named "...Control") and the
    // HUD's panels that no control may cover.
    nlohmann::ordered_json touch = nlohmann::ordered_json::array();
    nlohmann::ordered_json panels = nlohmann::ordered_json::array();
    for (auto* image : e.find_objects_of_type<engine::ui::Image>()) {
        const engine::GameObject& o = image->game_object();
        if (!image->enabled() || !o.active_in_hierarchy()) continue;
        const std::string& name = o.name();
        const bool control = image->blocks_pointer && name.size() > 7 &&
                             name.compare(name.size() - 7, 7, "Control") == 0;
        const bool panel = name == "HealthBarPlate" || name == "AmmoPlate";
        if (!control && !panel) continue;
        const engine::ui::Rect r = engine::ui::drawn_rect(o);
        const glm::vec2 a = window.canvas_to_window({r.x, r.y}) * to_page;
        const glm::vec2 b = window.canvas_to_window({r.x + r.width, r.y + r.height}) * to_page;
        (control ? touch : panels)
            .push_back({{"name", name}, {"rect", {a.x, a.y, b.x - a.x, b.y - a.y}}});
    }
    state["touch"] = touch;
    state["panels"] = panels;
    state["fight"] = kivra::app::fight_state(e, window, to_page);
    answer = state.dump();
    return answer.c_str();
}

// The answer lives until the next call.
EMSCRIPTEN_KEEPALIVE const char* kivra_web_script(const char* text) {
    using namespace kivra::app;
    static std::string answer;
    auto& w = web();
    if (!w.game || w.over) {
        answer = "{\"error\": \"the game is not running\"}\n";
        return answer.c_str();
    }
    std::istringstream in(text != nullptr ? text : "");
    const SimScript script = parse_sim_script(in, kivra::scenes::make_build_list());
    if (script.error_line != 0) {
        answer = "{\"error\": " + nlohmann::json(script.error).dump() + "}\n";
        return answer.c_str();
    }
    for (const SimCommand& c : script.commands) {
        if (!allowed_in_page(c)) {
            answer = "{\"error\": " +
                     nlohmann::json("line " + std::to_string(c.line) + ": " + c.name +
                                    " cannot be run in the page")
                         .dump() +
                     "}\n";
            return answer.c_str();
        }
    }
    std::ostringstream trace;
    NoScriptInput input;
    ScriptRun run(script, w.game->engine(), trace, input);
    run.next();
    if (run.failed()) trace << "{\"error\": " << nlohmann::json(run.error()).dump() << "}\n";
    answer = trace.str();
    return answer.c_str();
}

}  // extern "C"
