#include "app/autoplay.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

using testing_support::run_process;
using testing_support::TempDir;

TEST(Autoplay, LevelRangesAreCheckedBeforeAnythingRuns) {
    struct Case {
        const char* levels;
        bool valid;
    };
    // With five levels, "0-9" and "1-6" leave the range, "3-1" runs backwards, "-2" and "1-" lack
    // an end and "1-2-3" has one too many. A single number stands for a range of one.
    const Case cases[] = {{"1-5", true},  {"2", true},  {"3-3", true},   {"0-9", false},
                          {"3-1", false}, {"x", false}, {"1-6", false},  {"-2", false},
                          {"1-", false},  {"", false},  {"1-2-3", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        EXPECT_EQ(kivra::app::parse_level_range(c.levels, 5).has_value(), c.valid);
    }
    for (const char* bad : {"0-9", "3-1", "x"}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        auto r = run_process(KIVRA_BINARY,
                             {"autoplay", "--levels", bad, "--data-dir", dir.path() + "/data"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("--levels"), std::string::npos) << r.err;
        // The folder must not even be created, which shows that the range is checked before the
        // data folder is opened.
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data"));
    }
    TempDir dir;
    auto r = run_process(KIVRA_BINARY, {"autoplay", "--seed", "-1", "--data-dir", dir.path()});
    EXPECT_EQ(r.exit_code, 2);
}

TEST(Autoplay, TheBotWinsTheFirstLevelFromTheMenuTheSameWayEveryTime) {
    TempDir dir;
    const std::vector<std::string> args{"autoplay", "--levels", "1-1", "--seed", "1"};
    auto first_args = args;
    first_args.insert(first_args.end(), {"--data-dir", dir.path() + "/a"});
    auto first = run_process(KIVRA_BINARY, first_args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_NE(first.err.find("level 1: won"), std::string::npos) << first.err;
    EXPECT_NE(first.out.find("1      won"), std::string::npos) << first.out;
    // A separate process reads the value back, so the win must have reached the disk: winning
    // level 1 stores 2 as the unlocked level.
    auto unlocked = run_process(KIVRA_BINARY,
                                {"prefs", "get", "UnlockedLevel", "--data-dir", dir.path() + "/a"});
    ASSERT_EQ(unlocked.exit_code, 0) << unlocked.err;
    EXPECT_EQ(unlocked.out, "2\n");

    auto again_args = args;
    again_args.insert(again_args.end(), {"--data-dir", dir.path() + "/b"});
    auto again = run_process(KIVRA_BINARY, again_args);
    EXPECT_EQ(again.exit_code, 0);
    // Both outputs must match byte for byte although the data folders differ, so neither may
    // contain the folder's path or a measured time.
    EXPECT_EQ(again.err, first.err);
    EXPECT_EQ(again.out, first.out);
}

TEST(Autoplay, SkillsSeedsAndJsonAreCheckedBeforeAnythingRuns) {
    const std::vector<std::vector<std::string>> bad = {
        {"--skill", "godlike"}, {"--skill", ""},          {"--seeds", "3-1"},
        {"--seeds", "x"},       {"--seeds", "0-1000"},     {"--seeds", "1-2", "--seed", "1"},
        {"--json"},             {"--seeds", "-1"},         {"--seeds", "1-99999999999"}};
    for (const auto& args : bad) {
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        SCOPED_TRACE(shown);
        TempDir dir;
        std::vector<std::string> all{"autoplay", "--data-dir", dir.path() + "/data"};
        all.insert(all.end(), args.begin(), args.end());
        auto r = run_process(KIVRA_BINARY, all);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find(args[0] == "--seed" ? "--seed" : args[0]), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/data"));
    }
    EXPECT_EQ(kivra::app::parse_seed_range("7"), std::make_pair(7u, 7u));
    EXPECT_EQ(kivra::app::parse_seed_range("0-999"), std::make_pair(0u, 999u));
    EXPECT_EQ(kivra::app::parse_skill("novice"), kivra::app::Skill::Novice);
}

// A simulated person over two seeds: one JSON line for the level, the same both times.
TEST(Autoplay, ASimulatedPlayerOverSeedsGivesOneJsonLinePerLevelTheSameEveryTime) {
    TempDir dir;
    const std::vector<std::string> args{"autoplay", "--skill", "average", "--seeds", "1-2",
                                        "--levels", "1-1",      "--json",  "--data-dir",
                                        dir.path() + "/data"};
    auto first = run_process(KIVRA_BINARY, args);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    std::istringstream lines(first.out);
    std::vector<nlohmann::json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), 1u) << first.out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& r = rows[i];
        SCOPED_TRACE(r.dump());
        EXPECT_EQ(r["level"], static_cast<int>(i) + 1);
        EXPECT_EQ(r["skill"], "average");
        EXPECT_EQ(r["seeds"], 2);
        for (const char* key : {"win_rate", "median_time_s", "p90_time_s", "deaths_per_win",
                                "health_left"})
            EXPECT_TRUE(r[key].is_number()) << key;
        EXPECT_GE(r["win_rate"].get<double>(), 0.0);
        EXPECT_LE(r["win_rate"].get<double>(), 1.0);
        EXPECT_LE(r["median_time_s"].get<double>(), r["p90_time_s"].get<double>());
    }
    EXPECT_NE(first.err.find("seed 2: "), std::string::npos) << first.err;
    auto again = run_process(KIVRA_BINARY, args);
    EXPECT_EQ(again.out, first.out);
}

TEST(Autoplay, ALockedLevelIsLostWithoutBeingPlayed) {
    TempDir dir;
    auto r = run_process(KIVRA_BINARY,
                         {"autoplay", "--levels", "3-3", "--data-dir", dir.path() + "/data"});
    // The range itself is valid, hence 1 and not 2. In a fresh data folder level 3 is still
    // locked, and the report names the lock that stopped the bot.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("level 3: lost"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("LevelLock3"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("3      lost"), std::string::npos) << r.out;
}

}  // namespace
