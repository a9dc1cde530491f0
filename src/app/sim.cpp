#include "app/sim.h"

#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/data_dir.h"
#include "app/game_session.h"
#include "app/prefs_tool.h"
#include "app/quit_signals.h"
#include "app/shown_text.h"
#include "persistence/secure_player_prefs.h"
#include "platform/analytics/analytics_service.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/random/random.h"
#include "platform/storage/store_error.h"
#include "platform/ui/pointer.h"

namespace kivra::app {

namespace {

using nlohmann::ordered_json;
constexpr double kFrame = 1.0 / 60.0;

// One trace line. Bytes that are not UTF-8 (a script's argument may hold any) become U+FFFD, so
// that every line is valid JSON.
void emit(std::ostream& out, const ordered_json& line) {
    out << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

using engine::combat::HeroInput;

bool HeroInput::*flag_of(ScriptButton button) {
    switch (button) {
        case ScriptButton::Reload:
            return &HeroInput::reload;
        case ScriptButton::Cover:
            return &HeroInput::cover;
        case ScriptButton::Grenade:
            return &HeroInput::grenade;
        case ScriptButton::NextWeapon:
            return &HeroInput::next_weapon;
        case ScriptButton::PreviousWeapon:
            return &HeroInput::previous_weapon;
    }
    return &HeroInput::reload;
}

// The sim's input: written straight into the game. What the script holds on the hero's controls
// stays until it says otherwise (each left to the hero until first given), and what it presses
// goes into the next frame. Kept here rather than on the hero, so that it outlives the hero's
// object across scene loads; clicks go through the hit test at once, the back key is queued.
class SimInput : public ScriptInput {
  public:
    explicit SimInput(engine::Engine& engine) : engine_(engine) {
        hook_ = engine.add_hook(engine::Hook::Input, [this] { write_hero_input(); });
    }
    ~SimInput() override { engine_.remove_hook(hook_); }

    std::string click(const std::string& control) override {
        // At the centre of the control, through the hit test, as the pointer clicks.
        return engine::ui::click_control(engine_, control);
    }
    void back_key() override { engine_.input().queue_press(engine::Key::Escape); }
    void move(glm::vec2 move) override { move_ = move; }
    void look(glm::vec2 yaw_pitch) override { look_ = yaw_pitch; }
    void look_at(engine::combat::HeroControls& hero, engine::combat::ThirdPersonCamera& camera,
                 glm::vec3 point) override {
        // From where the camera will stand in the next frame.
        camera.aiming = aim_.value_or(hero.input.aim);
        camera.LookAt(point);
        look_ = glm::vec2(camera.yaw, camera.pitch);
    }
    void fire(bool on) override { fire_ = on; }
    void aim(bool on) override { aim_ = on; }
    void press(ScriptButton button) override { presses_.*flag_of(button) = true; }
    std::string shot(const std::filesystem::path&) override { return {}; }

  private:
    // Before each frame's work (at the input hook, after a scene change of that frame): the held
    // values and this frame's presses go into the controls of the hero there is now.
    void write_hero_input() {
        if (auto* controls = engine_.find_object_of_type<engine::combat::HeroControls>()) {
            hero_camera(engine_, controls->game_object());
            HeroInput& in = controls->input;
            if (move_) in.move = *move_;
            if (look_) {
                in.yaw = look_->x;
                in.pitch = look_->y;
            }
            if (aim_) in.aim = *aim_;
            if (fire_) in.fire = *fire_;
            for (auto b : {ScriptButton::Reload, ScriptButton::Cover, ScriptButton::Grenade,
                           ScriptButton::NextWeapon, ScriptButton::PreviousWeapon}) {
                if (presses_.*flag_of(b)) in.*flag_of(b) = true;
            }
        }
        presses_ = {};
    }

    engine::Engine& engine_;
    int hook_ = 0;
    std::optional<glm::vec2> move_;
    std::optional<glm::vec2> look_;  // yaw, pitch
    std::optional<bool> aim_;
    std::optional<bool> fire_;
    HeroInput presses_;  // only the pressed flags are used
};

}  // namespace

std::unique_ptr<ScriptInput> make_sim_input(engine::Engine& engine) {
    return std::make_unique<SimInput>(engine);
}

int run_sim(const SimOptions& options, std::ostream& out, std::ostream& err) {
    // The whole script, and the level files, are checked before anything runs or is written.
    SimScript script;
    if (std::string problem; !read_checked_script(options.script, script, problem)) {
        err << "kivra sim: " << problem << '\n';
        return 2;
    }

    try {
        resolve_data_dir(options.data_dir.string(), /*create=*/true);
    } catch (const std::exception& e) {
        err << "kivra sim: " << e.what() << '\n';
        return 1;
    }
    engine::Random::Seed(options.seed);
    int code = 0;
    int log_listener = engine::log().add_listener([&](const engine::LogLine& l) {
        engine::Engine* current = engine::Engine::current();
        emit(out, ordered_json{{"frame", current != nullptr ? current->time().frame : 0},
                               {"log", std::string(engine::to_string(l.level))},
                               {"text", l.text}});
        out.flush();  // seen at once by whoever watches the run (the game may wait on the store)
    });
    try {
        GameSession session(options.data_dir);
        engine::Engine& e = session.engine();
        int analytics_listener = engine::analytics::AnalyticsService::AddListener(
            [&](const engine::analytics::Event& ev) {
                ordered_json line{{"frame", e.time().frame}, {"scene", e.active_scene_name()}};
                line["analytics"] =
                    ordered_json::parse(engine::analytics::AnalyticsService::ToJsonLine(ev));
                emit(out, line);
            });
        e.add_hook(engine::Hook::SceneActivated, [&] {
            emit(out, ordered_json{{"frame", e.time().frame},
                                   {"loaded", e.active_scene_name()},
                                   {"index", e.active_scene_build_index()}});
        });

        QuitSignals signals;
        e.load_scene(0);
        {
            SimInput input(e);
            ScriptRun run(script, e, out, input);
            // A signal that asks to quit ends the script where it is: the quit, the profile line
            // and exit 0 follow as after the script's last line.
            while (!QuitSignals::quit_if_asked(e)) {
                const long long frames = run.next();
                if (frames == 0) break;
                for (long long i = 0; i < frames && !e.quit_requested(); ++i) {
                    if (QuitSignals::quit_if_asked(e)) break;
                    e.step(kFrame);
                }
            }
            if (run.failed()) {
                emit(out, ordered_json{{"frame", e.time().frame}, {"error", run.error()}});
                err << "kivra sim: " << run.error() << '\n';
                code = 1;
            }
        }
        e.quit();  // the application's quit, with its events and the profile's save
        ordered_json profile = ordered_json::object();
        for (const auto& entry : read_profile_entries()) {
            if (entry.numeric) {
                // Read as the game reads it: a value that is not a whole number (or does not
                // fit) is shown as the error the game would meet, never as its leading digits.
                try {
                    profile[entry.name] = SecurePlayerPrefs::ParseInt(entry.value);
                } catch (const std::exception& bad) {
                    profile[entry.name] = ordered_json{
                        {"error", std::string(bad.what()) + ": '" + shown_text(entry.value, 60) + "'"}};
                }
            } else {
                profile[entry.name] = entry.value;
            }
        }
        engine::analytics::AnalyticsService::RemoveListener(analytics_listener);
        std::string error;
        const auto last_frame = e.time().frame;  // the engine is gone once the session closes
        if (session.close(error)) {
            emit(out, ordered_json{{"profile", profile}});
        } else {  // no profile line: it would show what the store does not hold
            const std::string message = "the stored profile could not be saved: " + error;
            emit(out, ordered_json{{"frame", last_frame}, {"error", message}});
            err << "kivra sim: " << message << '\n';
            code = 1;
        }
    } catch (const engine::storage::StoreError& ex) {
        err << "kivra sim: the stored profile cannot be used: " << ex.what() << '\n';
        code = 1;
    }
    engine::log().remove_listener(log_listener);
    return code;
}

}  // namespace kivra::app
