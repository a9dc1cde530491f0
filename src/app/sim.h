#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/engine/scene.h"

namespace kivra::app {

// One line of a sim script.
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

struct SimOptions {
    std::filesystem::path script;
    std::filesystem::path data_dir;
    std::uint32_t seed = 1;
};

// Runs a script headless from build index 0, writing JSON lines to `out`: an "analytics" line for
// every event, a "log" line for every log line, a "loaded" line for every activated scene, and
// last the "profile". Returns 0, 1 when a command could not be carried out, 2 for a bad script.
int run_sim(const SimOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kivra::app
