#pragma once

// Fights driven through `kivra sim` the way a player drives them, on small arenas written as
// level files: a run with level 1 replaced by an arena, and what its inspections say.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "scenes/level_map.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace fight_fixture {

using sim_fixture::Trace;

// Runs `script` with level 1 replaced by `arena` (the other levels are the shipped ones).
inline Trace fight(const testing_support::TempDir& dir, const std::string& arena,
                   const std::string& script, const std::string& data = "data",
                   const std::string& seed = "3") {
    namespace fs = std::filesystem;
    const fs::path levels = fs::path(dir.path()) / "levels";
    fs::create_directories(levels);
    for (int n = 2; n <= 5; ++n) {
        const fs::path to = levels / ("level" + std::to_string(n) + ".txt");
        if (!fs::exists(to)) fs::copy_file(kivra::scenes::level_file(n), to);
    }
    std::ofstream(levels / "level1.txt") << arena;
    return sim_fixture::sim(dir, script, data, {"--seed", seed},
                            {"KIVRA_LEVELS_DIR=" + levels.string()});
}

inline double health(const nlohmann::json& inspection) {
    return inspection["components"]["CharacterHealth"]["health"].get<double>();
}
inline int load_of(const nlohmann::json& inspection) {
    return inspection["components"]["Gun"]["currentLoad"].get<int>();
}

}  // namespace fight_fixture
