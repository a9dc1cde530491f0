#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/script.h"

namespace kivra::app {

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
