#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/process.h"

namespace testing_support {

// Runs a program that opens a window: on the display there is, else on a virtual X server of
// 1280 x 720 (xvfb-run). None when neither is to be had. In a build with the address sanitizer
// the program's leak check is off: the display's libraries leak at exit.
std::optional<ProcessResult> run_windowed(const std::string& program,
                                          const std::vector<std::string>& args);

// The full name of a program found on the PATH; empty when there is none.
std::string find_in_path(const std::string& program);

// Why the window could not be opened (the run's error output), or empty when it ran.
std::string window_missing(const ProcessResult& result);

}  // namespace testing_support
