#pragma once

// Fights driven through `kivra sim` the way a player drives them, on small arenas written as
// level files: the trace of a run, and a run with level 1 replaced by an arena.

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/level_map.h"
#include "support/process.h"

namespace fight_fixture {

struct Trace {
    int exit_code;
    std::string out, err;
    std::vector<nlohmann::json> lines;

    std::vector<nlohmann::json> inspections(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& l : lines)
            if (l.contains("inspect") && l["inspect"] == name) found.push_back(l);
        return found;
    }
    int events(const std::string& name) const {
        int n = 0;
        for (const nlohmann::json& l : lines)
            if (l.contains("analytics") && l["analytics"]["event"] == name) ++n;
        return n;
    }
};

// Runs `script` with level 1 replaced by `arena` (the other levels are the shipped ones).
inline Trace fight(const testing_support::TempDir& dir, const std::string& arena,
                   const std::string& script, const std::string& data = "data") {
    namespace fs = std::filesystem;
    const fs::path levels = fs::path(dir.path()) / "levels";
    fs::create_directories(levels);
    for (int n = 2; n <= 5; ++n) {
        const fs::path to = levels / ("level" + std::to_string(n) + ".txt");
        if (!fs::exists(to)) fs::copy_file(kivra::scenes::level_file(n), to);
    }
    std::ofstream(levels / "level1.txt") << arena;
    const std::string file = dir.path() + "/script.sim";
    std::ofstream(file) << script;
    auto r = testing_support::run_process(
        KIVRA_BINARY, {"sim", file, "--data-dir", dir.path() + "/" + data, "--seed", "3"},
        {"KIVRA_LEVELS_DIR=" + levels.string()});
    Trace t{r.exit_code, r.out, r.err, {}};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        t.lines.push_back(nlohmann::json::parse(line));
    return t;
}

inline double health(const nlohmann::json& inspection) {
    return inspection["components"]["CharacterHealth"]["health"].get<double>();
}
inline int load_of(const nlohmann::json& inspection) {
    return inspection["components"]["Gun"]["currentLoad"].get<int>();
}

}  // namespace fight_fixture
