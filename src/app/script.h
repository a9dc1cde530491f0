#pragma once

#include <cstddef>
#include <filesystem>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/engine/engine.h"
#include "platform/engine/scene.h"

namespace engine {
class Engine;
class GameObject;
namespace combat {
class HeroControls;
class ThirdPersonCamera;
}  // namespace combat
}  // namespace engine

namespace kivra::app {

// The scripts of `kivra sim` and `kivra play --script`: one command per line, checked as a whole
// before anything runs. The commands that are not input (frames, wait, load, kill, hurt, ad,
// remote, app, inspect) act on the game the same way in both; the input commands go to a
// ScriptInput, which the sim writes straight into the game and the window turns into real
// keyboard and mouse events.

// One line of a script.
struct SimCommand {
    int line = 0;
    std::string name;
    std::vector<std::string> args;
};

struct SimScript {
    std::vector<SimCommand> commands;
    int error_line = 0;  // 0: the script is sound
    std::string error;   // "line N: ..." when it is not
};

// Reads and checks a whole script. One command per line; '#' starts a comment.
SimScript parse_sim_script(std::istream& in, const engine::BuildList& scenes);

// The number of frames a `frames` or `wait` command of a checked script steps; 0 for the others.
long long frames_of(const SimCommand& command);

// The names of the known commands with their usage, one per line (for --help and errors).
std::string sim_command_usage();

// The largest script read.
inline constexpr std::size_t kMaxScriptBytes = 16u << 20;
// Reads and checks the script file, then the level files (a malformed one would stop a run
// halfway). False, with the reason in `error`, when either is not sound: a script that is not a
// regular file (a FIFO, a device, a folder) or is larger than kMaxScriptBytes is refused at once.
bool read_checked_script(const std::filesystem::path& file, SimScript& script, std::string& error);

// The camera that follows the hero; a third-person camera with no target is given the hero.
// Null when there is none.
engine::combat::ThirdPersonCamera* hero_camera(engine::Engine& engine, engine::GameObject& hero);

// The hero's buttons a script presses for one frame (`press NAME`).
enum class ScriptButton { Reload, Cover, Grenade, NextWeapon, PreviousWeapon };

// Where a script's input commands go.
class ScriptInput {
  public:
    virtual ~ScriptInput() = default;
    // click NAME: an error message, or empty.
    virtual std::string click(const std::string& control) = 0;
    // key back
    virtual void back_key() = 0;
    // move X Y: held until the next move.
    virtual void move(glm::vec2 move) = 0;
    // look YAW PITCH: held until the next look.
    virtual void look(glm::vec2 yaw_pitch) = 0;
    // lookat NAME: turns the hero's camera so that its centre looks at `point` (the camera's
    // target is the hero, both found already).
    virtual void look_at(engine::combat::HeroControls& hero,
                         engine::combat::ThirdPersonCamera& camera, glm::vec3 point) = 0;
    virtual void fire(bool on) = 0;
    virtual void aim(bool on) = 0;
    virtual void press(ScriptButton button) = 0;
    // shot FILE: writes the next frame drawn to FILE; an error message, or empty.
    virtual std::string shot(const std::filesystem::path& file) = 0;
    // app pause|resume: the player looks away from the game, or comes back. Headless, the
    // engine is told at once; a window is minimised and loses its focus, or comes back.
    virtual void look_away(engine::Engine& engine, bool away) { engine.application_pause(away); }
};

// Carries out a checked script's commands on a running game, in order, leaving the stepping of
// frames to the caller.
class ScriptRun {
  public:
    ScriptRun(const SimScript& script, engine::Engine& engine, std::ostream& trace,
              ScriptInput& input);

    // Carries out commands up to and including the next one that steps frames, and returns how
    // many frames that one steps. 0 once the script is over: all carried out, the application
    // quit, or a command failed (see failed()).
    long long next();

    bool failed() const noexcept { return !error_.empty(); }
    // "line N: what went wrong" for the command that failed.
    const std::string& error() const noexcept { return error_; }

  private:
    const SimScript& script_;
    engine::Engine& engine_;
    std::ostream& trace_;
    ScriptInput& input_;
    std::size_t next_command_ = 0;
    bool stop_ = false;
    std::string error_;
};

}  // namespace kivra::app
