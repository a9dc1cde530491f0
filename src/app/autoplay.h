#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>

namespace kivra::app {

// "A-B" (or one seed "A") as the first and last seed, each from 0 to 4294967295 and the first
// not after the last, at most 1000 seeds; none when the text is anything else.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_seed_range(const std::string& text);

// "A-B" (or one level "A") as the first and last level to play, each from 1 to `levels` and the
// first not after the last; none when the text is anything else.
std::optional<std::pair<int, int>> parse_level_range(const std::string& text, int levels);

// How well the bot plays. `Perfect` reacts at once and never misses; the others play as a person
// of that skill would: a reaction time before answering a newly seen enemy, aim that drifts onto
// the target and settles while it holds still, fire in bursts, cover taken sooner the better the
// player, and no knowledge of enemies it has not seen or heard.
enum class Skill { Perfect, Expert, Average, Novice };

// "perfect", "expert", "average" or "novice"; none for anything else.
std::optional<Skill> parse_skill(const std::string& text);
const char* skill_name(Skill skill);

struct AutoplayOptions {
    int first_level = 1;
    int last_level = 5;
    std::uint32_t seed = 1;
    Skill skill = Skill::Perfect;
    // With seeds, each level is played once per seed from a fresh profile with every level open,
    // and a table of figures per level is printed (as JSON lines with `json`).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> seeds;
    bool json = false;
    std::filesystem::path data_dir;
    // Game time after which a level is given up and counted as lost.
    double level_seconds = 600.0;
};

// A bot plays the levels from the main menu, headless, through the game's own controls and the
// hero's controls only. A progress line per level goes to `err`, the table of results to `out`.
// Returns 0 when every level was won, 1 otherwise.
int run_autoplay(const AutoplayOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kivra::app
