#include "app/script.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "app/inspect.h"
#include "app/shown_text.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/hero_controls.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/bounded_file.h"
#include "platform/engine/engine.h"
#include "platform/physics/collider.h"
#include "platform/remotesettings/remote_settings.h"
#include "scenes/build_list.h"
#include "scenes/level_map.h"

namespace kivra::app {

namespace {

using nlohmann::ordered_json;
constexpr double kFrame = 1.0 / 60.0;
// One command steps at most one hour of game time.
constexpr long long kMaxFrames = 216000;
// The same span as kMaxFrames: 3600 s at 60 frames a second is 216000 frames. The wait message
// spells the limit out as text, so it has to be changed along with this value.
constexpr double kMaxSeconds = 3600.0;
// The most damage one `hurt` deals (a float holds it exactly).
constexpr double kMaxDamage = 1000000.0;

// ---- Argument checks ----------------------------------------------------------------------------

std::optional<long long> whole_number(const std::string& text) {
    // Twelve digits reach at most 999999999999, which a long long holds, so the loop needs no
    // overflow test. Signs and spaces are refused as non-digits.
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
    // The classic locale keeps '.' as the decimal point whatever global locale the program has
    // set.
    in.imbue(std::locale::classic());
    double v = 0;
    in >> v;
    // Reading must have used up the whole text: "1.5" ends at end of file and passes, while "1.5x"
    // leaves the x behind and is refused.
    if (!in || !in.eof() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// One trace line. Bytes that are not UTF-8 (a script's argument may hold any) become U+FFFD, so
// that every line is valid JSON.
void emit(std::ostream& out, const ordered_json& line) {
    out << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << '\n';
}

// An empty result means the text is a number within the limits, both ends included. The message is
// built in the classic locale too, so the limits print without digit grouping.
std::string in_range(const std::string& text, double low, double high, const std::string& what) {
    auto v = number(text);
    if (v && *v >= low && *v <= high) return {};
    std::ostringstream message;
    message.imbue(std::locale::classic());
    message << what << " takes a number from " << low << " to " << high << ", not '" << text << "'";
    return message.str();
}

// Reads a[0] without a size test, so it suits only commands whose table entry demands an argument.
std::string on_off(const std::vector<std::string>& a, const char* command) {
    return a[0] == "on" || a[0] == "off"
               ? ""
               : std::string(command) + " takes on or off, not '" + a[0] + "'";
}

// The hero's buttons that a script presses for one frame.
struct Press {
    const char* name;
    ScriptButton button;
};
// The names are repeated by hand in the usage and error texts of the press command, so a new
// button has to be added there as well.
constexpr Press kPresses[] = {{"reload", ScriptButton::Reload},
                              {"cover", ScriptButton::Cover},
                              {"grenade", ScriptButton::Grenade},
                              {"next-weapon", ScriptButton::NextWeapon},
                              {"prev-weapon", ScriptButton::PreviousWeapon}};

// The pointer leads into the constant table and stays valid; null means an unknown name.
const Press* find_press(const std::string& name) {
    for (const Press& p : kPresses) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

// What a command acts on.
struct Runner {
    engine::Engine& engine;
    std::ostream& out;
    ScriptInput& input;
    // Set by `app quit`. A Runner lives for one command, so ScriptRun::next copies the flag out
    // before it is gone.
    bool stop = false;
};

// A command: its name, how many words follow it, a check of those words made before anything
// runs (an error message, or empty), and what it does (frames and wait do nothing here: the
// caller steps their frames).
struct CommandSpec {
    const char* name;
    const char* usage;
    std::size_t args;  // words after the name; 0 leaves the count to the check
    // Sees only the words and the list of scenes, not the engine, so whether a named object exists
    // can be found out only when the command runs.
    std::function<std::string(const std::vector<std::string>&, const engine::BuildList&)> check;
    std::function<std::string(Runner&, const SimCommand&)> run;  // an error message, or empty
};

engine::combat::HeroControls* hero_controls(engine::Engine& e) {
    return e.find_object_of_type<engine::combat::HeroControls>();
}

// Where an object's middle is: a character's body centre, else its collider's centre, else its
// position.
glm::vec3 centre_of(const engine::GameObject& o) {
    // The motor is asked first, so a character that also has a collider is aimed at by its body
    // centre.
    if (auto* motor = o.get_component<engine::combat::CharacterMotor>()) return motor->Center();
    if (auto* collider = o.get_component<engine::physics::Collider>()) {
        // The collider's centre is relative to its object; the fourth component of 1 makes the
        // matrix apply the object's translation as well as its rotation and scale.
        return glm::vec3(o.world_matrix() * glm::vec4(collider->center(), 1.0f));
    }
    return o.position();
}

// When several characters share the name, the first one found is returned; null when there is
// none.
engine::combat::CharacterHealth* health_named(engine::Engine& e, const std::string& name) {
    for (auto* h : e.find_objects_of_type<engine::combat::CharacterHealth>()) {
        if (h->game_object().name() == name) return h;
    }
    return nullptr;
}

// Deals one point more than the health left: 30 health takes 31 damage. Health below zero counts
// as zero, so the amount does not turn negative and heal.
void lethal(engine::combat::CharacterHealth& h) {
    h.Damage(std::max(h.currentHealth, 0.0f) + 1.0f);
}

// For commands whose words cannot be judged, or need no judging, at parse time. The number of
// words has been checked by then.
std::string accept(const std::vector<std::string>&, const engine::BuildList&) {
    return {};
}
std::string nothing(Runner&, const SimCommand&) {
    return {};
}

const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table = {
        {"load", "load NAME|INDEX", 1,
         [](const auto& a, const engine::BuildList& scenes) -> std::string {
             // Compared before any narrowing, so that no large number wraps to a valid index.
             if (auto index = whole_number(a[0])) {
                 return *index < scenes.size() ? "" : "no scene with build index " + a[0];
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
             auto n = whole_number(a[0]);
             return n && *n <= kMaxFrames
                        ? ""
                        : "frames takes a whole number from 0 to " + std::to_string(kMaxFrames) +
                              " (one hour), not '" + a[0] + "'";
         },
         nothing},
        {"wait", "wait SECONDS", 1,
         [](const auto& a, const auto&) -> std::string {
             auto v = number(a[0]);
             return v && *v >= 0 && *v <= kMaxSeconds
                        ? ""
                        : "wait takes seconds from 0 to 3600 (one hour), not '" + a[0] + "'";
         },
         nothing},
        {"click", "click OBJECT", 1, accept,
         [](Runner& r, const SimCommand& c) { return r.input.click(c.args[0]); }},
        {"key", "key back", 1,
         [](const auto& a, const auto&) -> std::string {
             return a[0] == "back" ? "" : "unknown key '" + a[0] + "' (keys: back)";
         },
         [](Runner& r, const SimCommand&) {
             r.input.back_key();
             return std::string();
         }},
        {"kill", "kill NAME|all", 1, accept,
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
             return v && *v >= 0 && *v <= kMaxDamage
                        ? ""
                        : "hurt takes an amount from 0 to 1000000, not '" + a[0] + "'";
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
        {"remote", "remote NAME VALUE", 2, accept,
         [](Runner&, const SimCommand& c) {
             // A whole number that fits is set as a number, anything else as a text.
             using engine::remotesettings::RemoteSettings;
             const std::string& text = c.args[1];
             const bool negative = !text.empty() && text[0] == '-';
             const auto magnitude = whole_number(negative ? text.substr(1) : text);
             const long long value = magnitude ? (negative ? -*magnitude : *magnitude) : 0;
             if (magnitude && value >= std::numeric_limits<int>::min() &&
                 value <= std::numeric_limits<int>::max()) {
                 RemoteSettings::SetInt(c.args[0], static_cast<int>(value));
             } else {
                 RemoteSettings::SetString(c.args[0], text);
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
                 r.input.look_away(r.engine, c.args[0] == "pause");
             }
             return std::string();
         }},
        {"move", "move X Y", 2,
         [](const auto& a, const auto&) -> std::string {
             for (const auto& v : a) {
                 if (auto problem = in_range(v, -1, 1, "move"); !problem.empty()) return problem;
             }
             return "";
         },
         [](Runner& r, const SimCommand& c) {
             r.input.move(glm::vec2(*number(c.args[0]), *number(c.args[1])));
             return std::string();
         }},
        {"look", "look YAW PITCH", 2,
         [](const auto& a, const auto&) -> std::string {
             if (auto problem = in_range(a[0], -360, 360, "look's yaw"); !problem.empty())
                 return problem;
             return in_range(a[1], engine::combat::ThirdPersonCamera::kMinPitch,
                             engine::combat::ThirdPersonCamera::kMaxPitch, "look's pitch");
         },
         [](Runner& r, const SimCommand& c) {
             r.input.look(glm::vec2(*number(c.args[0]), *number(c.args[1])));
             return std::string();
         }},
        {"lookat", "lookat NAME", 1, accept,
         [](Runner& r, const SimCommand& c) -> std::string {
             auto* controls = hero_controls(r.engine);
             if (controls == nullptr) return "there is no hero to aim from";
             engine::GameObject* target = find_any_object(r.engine, c.args[0]);
             if (target == nullptr) return "no object named '" + c.args[0] + "'";
             auto* camera = hero_camera(r.engine, controls->game_object());
             if (camera == nullptr) return "no camera follows the hero";
             r.input.look_at(*controls, *camera, centre_of(*target));
             return {};
         }},
        {"fire", "fire on|off", 1, [](const auto& a, const auto&) { return on_off(a, "fire"); },
         [](Runner& r, const SimCommand& c) {
             r.input.fire(c.args[0] == "on");
             return std::string();
         }},
        {"aim", "aim on|off", 1, [](const auto& a, const auto&) { return on_off(a, "aim"); },
         [](Runner& r, const SimCommand& c) {
             r.input.aim(c.args[0] == "on");
             return std::string();
         }},
        {"press", "press reload|cover|grenade|next-weapon|prev-weapon", 1,
         [](const auto& a, const auto&) -> std::string {
             return find_press(a[0]) != nullptr ? ""
                                                : "press takes reload, cover, grenade, "
                                                  "next-weapon or prev-weapon, not '" +
                                                      a[0] + "'";
         },
         [](Runner& r, const SimCommand& c) {
             r.input.press(find_press(c.args[0])->button);
             return std::string();
         }},
        // A name of several words ("Main Camera") is the words with one space between them.
        {"inspect", "inspect NAME", 0,
         [](const auto& a, const auto&) -> std::string {
             return a.empty() ? "usage: inspect NAME" : "";
         },
         [](Runner& r, const SimCommand& c) -> std::string {
             std::string name = c.args[0];
             for (std::size_t i = 1; i < c.args.size(); ++i) name += " " + c.args[i];
             engine::GameObject* o = find_any_object(r.engine, name);
             if (o == nullptr) return "no object named '" + name + "'";
             ordered_json line{{"frame", r.engine.time().frame}, {"inspect", name}};
             line.update(inspect_object(*o));
             emit(r.out, line);
             return {};
         }},
        // Only a window has frames to write; the sim accepts the command and does nothing.
        {"shot", "shot FILE", 1, accept,
         [](Runner& r, const SimCommand& c) { return r.input.shot(c.args[0]); }},
    };
    return table;
}

const CommandSpec* find_command(const std::string& name) {
    for (const auto& c : commands()) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

}  // namespace

// Prefers a camera that already follows this hero. Failing that, it takes the first one without a
// target and points it at the hero, so a later call finds it by its target. A camera that follows
// something else is left alone, and null is returned when no other is found.
engine::combat::ThirdPersonCamera* hero_camera(engine::Engine& e, engine::GameObject& hero) {
    engine::combat::ThirdPersonCamera* free = nullptr;
    for (auto* c : e.find_objects_of_type<engine::combat::ThirdPersonCamera>()) {
        if (c->target.get() == &hero) return c;
        if (!c->target && free == nullptr) free = c;
    }
    if (free != nullptr) free->target = &hero;
    return free;
}

// Gives the frames the caller must step after a command, and 0 for commands that take no time. The
// dereferences rely on the words having passed the command's check.
long long frames_of(const SimCommand& command) {
    if (command.name == "frames") return *whole_number(command.args.at(0));
    if (command.name == "wait") {
        // Frames of 1/60 s until that much real time has passed.
        const double seconds = *number(command.args.at(0));
        // Rounds up to whole frames: 0.51 s is 30.6 frames and gives 31. The tiny subtraction
        // keeps a rounding error in the division from adding a frame, so 0.5 s stays at 30.
        return static_cast<long long>(std::ceil(seconds / kFrame - 1e-9));
    }
    return 0;
}

std::string sim_command_usage() {
    std::string text;
    for (const auto& c : commands()) text += std::string("  ") + c.usage + "\n";
    return text;
}

// Stops at the first bad line, leaving the commands before it in the result, so a caller must look
// at error_line before using them. Lines count from 1, which leaves 0 to mean that no error was
// found.
SimScript parse_sim_script(std::istream& in, const engine::BuildList& scenes) {
    SimScript script;
    std::string line;
    int number_of_line = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so that messages give the line's
        // place in the text.
        ++number_of_line;
        // The cut is made at the first '#' wherever it stands, even inside a word, so an argument
        // cannot contain that character.
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> parts;
        // Splitting on white space also drops the carriage return of a Windows line ending. There
        // is no quoting, so a word cannot hold a space.
        for (std::string w; words >> w;) parts.push_back(w);
        if (parts.empty()) continue;
        // Only records the error; each use has to be followed by a return.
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
        // Must come before the check, because the checks of commands with a fixed count index
        // their words without testing the size.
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

// Returns false with a message in error when the file, a command or a level map is unusable. The
// script may already be filled in by then, so the return value decides whether it can be run.
bool read_checked_script(const std::filesystem::path& file, SimScript& script, std::string& error) {
    std::string text;
    std::string problem;
    switch (engine::read_bounded_file(file, kMaxScriptBytes, text, problem)) {
        case engine::FileRead::Read:
            break;
        case engine::FileRead::Missing:
            error = "cannot read script '" + file.string() + "': there is no such file";
            return false;
        case engine::FileRead::Refused:
            error = "script '" + file.string() + "' " + problem;
            return false;
    }
    std::istringstream in(std::move(text));
    script = parse_sim_script(in, scenes::make_build_list());
    if (script.error_line != 0) {
        error = shown_text(script.error, 400);  // it quotes the script's words
        return false;
    }
    // Loads the maps of levels 1 to 5 and discards them, whatever scenes the script names, so that
    // a map that cannot be loaded is reported before the run and not in the middle of it.
    for (int n = 1; n <= 5; ++n) {
        try {
            scenes::load_level_map(scenes::level_file(n));
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    }
    return true;
}

ScriptRun::ScriptRun(const SimScript& script, engine::Engine& engine, std::ostream& trace,
                     ScriptInput& input)
    : script_(script), engine_(engine), trace_(trace), input_(input) {}

// Returns the number of frames to step before the next call, or 0 when the run is over, be it by
// an error or a normal end. All commands up to the next frame count run in one call: with "press
// reload" followed by "frames 10", the press is made and 10 is returned.
long long ScriptRun::next() {
    // These tests are repeated before each command, so once the run has stopped or failed, further
    // calls return 0 and do nothing.
    while (next_command_ < script_.commands.size() && !stop_ && error_.empty() &&
           !engine_.quit_requested()) {
        const SimCommand& c = script_.commands[next_command_++];
        Runner runner{engine_, trace_, input_, false};
        // The lookup is not tested for null: the parser admits only names that are in the table.
        std::string problem = find_command(c.name)->run(runner, c);
        stop_ = runner.stop;
        if (!problem.empty()) {
            error_ = "line " + std::to_string(c.line) + ": " + problem;
            return 0;
        }
        // Commands that take no frames, including "frames 0" and "wait 0", let the loop go on,
        // because a returned 0 would tell the caller that the run is over.
        if (const long long frames = frames_of(c); frames > 0) return frames;
    }
    return 0;
}

}  // namespace kivra::app
