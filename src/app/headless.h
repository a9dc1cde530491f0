#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kivra::app {

struct HeadlessOptions {
    std::optional<std::uint64_t> frames;  // none: until the game quits
    std::filesystem::path data_dir;
};

// Runs the real game loop without a window: build index 0 first, frames of 1/60 s, N of them or
// until the game quits. Log lines go to standard error. Returns the process exit code.
int run_headless(const HeadlessOptions& options);

}  // namespace kivra::app
