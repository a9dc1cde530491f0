#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace kivra::app {

// "A-B" (or one level "A") as the first and last level to play, each from 1 to `levels` and the
// first not after the last; none when the text is anything else.
std::optional<std::pair<int, int>> parse_level_range(const std::string& text, int levels);

struct AutoplayOptions {
    int first_level = 1;
    int last_level = 5;
    std::uint32_t seed = 1;
    std::filesystem::path data_dir;
    // Game time after which a level is given up and counted as lost.
    double level_seconds = 600.0;
};

// A bot plays the levels from the main menu, headless, through the game's own controls and the
// hero's controls only. A progress line per level goes to `err`, the table of results to `out`.
// Returns 0 when every level was won, 1 otherwise.
int run_autoplay(const AutoplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kivra::app
