#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/script.h"

namespace kivra::app {

// The sim's input: straight into the game of `engine` (the held controls at its input hook,
// clicks through the hit test at once, the back key queued); `shot` does nothing. For tools and
// tests that run a script on an engine of their own.
std::unique_ptr<ScriptInput> make_sim_input(engine::Engine& engine);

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
