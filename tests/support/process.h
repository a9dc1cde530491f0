#pragma once

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testing_support {

struct ProcessResult {
    int exit_code = -1;  // -1 if it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program with arguments (no shell) and collects its exit code and output. `env` entries
// ("NAME=value") are added to the child's environment.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

}  // namespace testing_support
