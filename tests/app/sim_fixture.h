#pragma once

// Runs of `kivra sim` from the app tests: a script written to a file, run with a data folder of
// its own, and its trace read back one JSON line at a time.

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace sim_fixture {

struct Trace {
    int exit_code;
    std::string out, err;
    std::vector<nlohmann::json> lines;  // every line of the trace, in order

    // The inspect lines, in order: all of them, or those of one object.
    std::vector<nlohmann::json> inspections() const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& l : lines)
            if (l.contains("inspect")) found.push_back(l);
        return found;
    }
    std::vector<nlohmann::json> inspections(const std::string& name) const {
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& l : lines)
            if (l.contains("inspect") && l["inspect"] == name) found.push_back(l);
        return found;
    }
    // How many analytics events of that name the run sent.
    int events(const std::string& name) const {
        int n = 0;
        for (const nlohmann::json& l : lines)
            if (l.contains("analytics") && l["analytics"]["event"] == name) ++n;
        return n;
    }
};

// Runs `script` with the data folder `data` under `dir`, `extra` after the usual arguments and
// `env` ("NAME=value") added to the game's environment. Every line of the trace must be JSON.
inline Trace sim(const testing_support::TempDir& dir, const std::string& script,
                 const std::string& data = "data", std::vector<std::string> extra = {},
                 const std::vector<std::string>& env = {}) {
    const std::string file = dir.path() + "/script.sim";
    std::ofstream(file) << script;
    std::vector<std::string> args{"sim", file, "--data-dir", dir.path() + "/" + data};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = testing_support::run_process(KIVRA_BINARY, args, env);
    Trace t{r.exit_code, r.out, r.err, {}};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        t.lines.push_back(nlohmann::json::parse(line));
    return t;
}

}  // namespace sim_fixture
