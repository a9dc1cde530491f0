#include "app/sim.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/data_dir.h"
#include "app/game_session.h"
#include "app/prefs_tool.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/analytics/analytics_service.h"
#include "platform/combat/character_health.h"
#include "platform/random/random.h"
#include "platform/storage/store_error.h"
#include "platform/ui/button.h"
#include "scenes/build_list.h"

namespace kivra::app {

namespace {

using nlohmann::ordered_json;
constexpr double kFrame = 1.0 / 60.0;

// ---- Argument checks ----------------------------------------------------------------------------

std::optional<long long> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 12) return std::nullopt;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<double> number(const std::string& text) {
    if (text.empty()) return std::nullopt;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    if (!in || !in.eof() || !std::isfinite(v)) return std::nullopt;
    return v;
}

struct Runner;

// A command: its name, how many words follow it, a check of those words made before anything
// runs (an error message, or empty), and what it does.
struct CommandSpec {
    const char* name;
    const char* usage;
    std::size_t args;  // words after the name; 0 leaves the count to the check
    std::function<std::string(const std::vector<std::string>&, const engine::BuildList&)> check;
    std::function<std::string(Runner&, const SimCommand&)> run;  // an error message, or empty
};

struct Runner {
    engine::Engine& engine;
    bool stop = false;
};

std::string step_frames(Runner& r, long long n) {
    for (long long i = 0; i < n && !r.engine.quit_requested(); ++i) r.engine.step(kFrame);
    return {};
}

engine::combat::CharacterHealth* health_named(engine::Engine& e, const std::string& name) {
    for (auto* h : e.find_objects_of_type<engine::combat::CharacterHealth>()) {
        if (h->game_object().name() == name) return h;
    }
    return nullptr;
}

void lethal(engine::combat::CharacterHealth& h) {
    h.Damage(std::max(h.currentHealth, 0.0f) + 1.0f);
}

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table = {
        {"load", "load NAME|INDEX", 1,
         [](const auto& a, const engine::BuildList& scenes) -> std::string {
             if (auto index = whole_number(a[0])) {
                 return scenes.at(static_cast<int>(*index)) ? ""
                                                            : "no scene with build index " + a[0];
             }
             return scenes.index_of(a[0]) >= 0 ? "" : "unknown scene '" + a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) -> std::string {
             if (auto index = whole_number(c.args[0])) {
                 r.engine.load_scene(static_cast<int>(*index));
             } else {
                 r.engine.load_scene(c.args[0]);
             }
             return {};
         }},
        {"frames", "frames N", 1,
         [](const auto& a, const auto&) -> std::string {
             return whole_number(a[0]) ? "" : "frames takes a whole number, not '" + a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) { return step_frames(r, *whole_number(c.args[0])); }},
        {"wait", "wait SECONDS", 1,
         [](const auto& a, const auto&) -> std::string {
             auto v = number(a[0]);
             return v && *v >= 0 ? "" : "wait takes seconds (0 or more), not '" + a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) {
             // Frames of 1/60 s until that much real time has passed.
             double seconds = *number(c.args[0]);
             return step_frames(r, static_cast<long long>(std::ceil(seconds / kFrame - 1e-9)));
         }},
        {"click", "click OBJECT", 1, [](const auto&, const auto&) { return std::string(); },
         [](Runner& r, const SimCommand& c) -> std::string {
             if (!engine::ui::click_button(r.engine, c.args[0])) {
                 return "no active button named '" + c.args[0] + "'";
             }
             return {};
         }},
        {"key", "key back", 1,
         [](const auto& a, const auto&) -> std::string {
             return a[0] == "back" ? "" : "unknown key '" + a[0] + "' (keys: back)";
         },
         [](Runner& r, const SimCommand&) {
             r.engine.input().queue_press(engine::Key::Escape);
             return std::string();
         }},
        {"kill", "kill NAME|all", 1, [](const auto&, const auto&) { return std::string(); },
         [](Runner& r, const SimCommand& c) -> std::string {
             if (c.args[0] == "all") {
                 for (auto* h : r.engine.find_objects_of_type<engine::combat::CharacterHealth>()) {
                     if (!h->isMainPlayer && !h->isDead) lethal(*h);
                 }
                 return {};
             }
             auto* h = health_named(r.engine, c.args[0]);
             if (h == nullptr || h->isMainPlayer)
                 return "no active enemy named '" + c.args[0] + "'";
             lethal(*h);
             return {};
         }},
        {"hurt", "hurt AMOUNT", 1,
         [](const auto& a, const auto&) -> std::string {
             auto v = number(a[0]);
             return v && *v >= 0 ? "" : "hurt takes an amount (0 or more), not '" + a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) -> std::string {
             for (auto* h : r.engine.find_objects_of_type<engine::combat::CharacterHealth>()) {
                 if (h->isMainPlayer) {
                     h->Damage(static_cast<float>(*number(c.args[0])));
                     return {};
                 }
             }
             return "there is no hero in the scene";
         }},
        {"ad", "ad ready|notready|result finished|skipped|failed", 0,
         [](const auto& a, const auto&) -> std::string {
             if (a.size() == 1 && (a[0] == "ready" || a[0] == "notready")) return "";
             if (a.size() == 2 && a[0] == "result" &&
                 (a[1] == "finished" || a[1] == "skipped" || a[1] == "failed")) {
                 return "";
             }
             return "usage: ad ready|notready|result finished|skipped|failed";
         },
         [](Runner&, const SimCommand& c) {
             using engine::adnetwork::AdNetwork;
             using engine::adnetwork::ShowResult;
             if (c.args[0] == "ready") {
                 AdNetwork::ForceReady(true);
             } else if (c.args[0] == "notready") {
                 AdNetwork::ForceReady(false);
             } else {
                 AdNetwork::SetNextResult(c.args[1] == "finished"  ? ShowResult::Finished
                                          : c.args[1] == "skipped" ? ShowResult::Skipped
                                                                   : ShowResult::Failed);
             }
             return std::string();
         }},
        {"app", "app pause|resume|quit", 1,
         [](const auto& a, const auto&) -> std::string {
             return a[0] == "pause" || a[0] == "resume" || a[0] == "quit"
                        ? ""
                        : "app takes pause, resume or quit, not '" + a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) {
             if (c.args[0] == "quit") {
                 r.engine.quit();
                 r.stop = true;
             } else {
                 r.engine.application_pause(c.args[0] == "pause");
             }
             return std::string();
         }},
    };
    return table;
}

const CommandSpec* find_command(const std::string& name) {
    for (const auto& c : commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

void emit(std::ostream& out, const ordered_json& line) {
    out << line.dump() << '\n';
}

}  // namespace

std::string sim_command_usage() {
    std::string text;
    for (const auto& c : commands()) text += std::string("  ") + c.usage + "\n";
    return text;
}

SimScript parse_sim_script(std::istream& in, const engine::BuildList& scenes) {
    SimScript script;
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        ++number_of_line;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string w; words >> w;) parts.push_back(w);
        if (parts.empty()) continue;
        auto fail = [&](const std::string& message) {
            script.error_line = number_of_line;
            script.error = "line " + std::to_string(number_of_line) + ": " + message;
        };
        const CommandSpec* known = find_command(parts[0]);
        if (known == nullptr) {
            fail("unknown command '" + parts[0] + "'");
            return script;
        }
        std::vector<std::string> args(parts.begin() + 1, parts.end());
        if (known->args != 0 && args.size() != known->args) {
            fail(std::string("usage: ") + known->usage);
            return script;
        }
        if (std::string problem = known->check(args, scenes); !problem.empty()) {
            fail(problem);
            return script;
        }
        script.commands.push_back({number_of_line, parts[0], std::move(args)});
    }
    return script;
}

int run_sim(const SimOptions& options, std::ostream& out, std::ostream& err) {
    std::ifstream file(options.script);
    if (!file) {
        err << "kivra sim: cannot read script '" << options.script.string() << "'\n";
        return 2;
    }
    // The whole script is checked before anything runs or is written.
    const SimScript script = parse_sim_script(file, scenes::make_build_list());
    if (script.error_line != 0) {
        err << "kivra sim: " << script.error << '\n';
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

        e.load_scene(0);
        Runner runner{e};
        for (const SimCommand& c : script.commands) {
            if (runner.stop || e.quit_requested()) break;
            std::string problem = find_command(c.name)->run(runner, c);
            if (!problem.empty()) {
                const std::string message = "line " + std::to_string(c.line) + ": " + problem;
                emit(out, ordered_json{{"frame", e.time().frame}, {"error", message}});
                err << "kivra sim: " << message << '\n';
                code = 1;
                break;
            }
        }
        e.quit();  // the application's quit, with its events and the profile's save
        ordered_json profile = ordered_json::object();
        for (const auto& entry : read_profile_entries()) {
            if (entry.numeric) {
                try {
                    profile[entry.name] = std::stoll(entry.value);
                } catch (const std::exception&) {
                    profile[entry.name] = entry.value;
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
