#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::run_process;
using testing_support::TempDir;

struct Trace {
    int exit_code;
    std::string out, err;
    std::vector<json> lines;
};

Trace sim(const TempDir& dir, const std::string& script, const std::string& data = "data",
          std::vector<std::string> extra = {}) {
    const std::string file = dir.path() + "/script.sim";
    {
        std::ofstream out(file);
        out << script;
    }
    std::vector<std::string> args{"sim", file, "--data-dir", dir.path() + "/" + data};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_process(KIVRA_BINARY, args);
    Trace t{r.exit_code, r.out, r.err, {}};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) t.lines.push_back(json::parse(line));
    return t;
}

// The frame at which the scene was activated, or -1.
long loaded_at(const Trace& t, const std::string& scene, long after = -1) {
    for (const auto& l : t.lines) {
        if (l.contains("loaded") && l["loaded"] == scene && l["frame"].get<long>() > after) {
            return l["frame"].get<long>();
        }
    }
    return -1;
}

std::vector<std::string> event_names(const Trace& t) {
    std::vector<std::string> names;
    for (const auto& l : t.lines) {
        if (l.contains("analytics")) names.push_back(l["analytics"]["event"]);
    }
    return names;
}

const char* kRoadToLevel4 = R"(# MainMenu, level 3 through the loading screen, win, rate, continue
frames 2
click LevelButton3
click PlayButton
wait 1
kill Enemy1
frames 7
kill all
wait 1
click RateButton4
click ContinueButton
frames 3
)";

TEST(Sim, RoadOfOneLevelFromTheMenuToTheNextLevel) {
    TempDir dir;
    Trace t = sim(dir, kRoadToLevel4);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    ASSERT_FALSE(t.lines.empty());
    const long menu = loaded_at(t, "MainMenu");
    const long loading = loaded_at(t, "LoadingScene");
    const long level3 = loaded_at(t, "Level3");
    const long level4 = loaded_at(t, "Level4");
    EXPECT_EQ(menu, 1);
    ASSERT_GT(loading, menu);
    // The loading scene stays for at least 0.5 s of game time (30 frames).
    EXPECT_GE(level3 - loading, 30);
    EXPECT_GT(level4, level3);

    const std::vector<std::string> expected = {"MainMenuLoaded",
                                               "LoadSceneWithLoading_FromTo_0",
                                               "LoadSceneWithLoading_3",
                                               "EnemyKilled",
                                               "EnemyKilledX",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilledX",
                                               "LevelEnd_Level3",
                                               "LevelEnd_Level3_tats",
                                               "RatedWith_Level3_4",
                                               "LevelEndContinue_Level3",
                                               "OnApplicationQuit_Level4"};
    EXPECT_EQ(event_names(t), expected);
    for (const auto& l : t.lines) {
        if (!l.contains("analytics")) continue;
        const auto& a = l["analytics"];
        if (a["event"] == "LoadSceneWithLoading_FromTo_0") {
            EXPECT_EQ(a["params"]["To"], "3");
        }
        if (a["event"] == "LevelEnd_Level3_tats") {
            EXPECT_EQ(a["params"]["DeathCount"], 0);
        }
        EXPECT_EQ(a["params"]["App Version"].is_string(), true);
    }
    // Rating 4 opened the store page (headless: logged).
    EXPECT_NE(t.out.find("Opening URL https://"), std::string::npos);
    const json& profile = t.lines.back()["profile"];
    EXPECT_EQ(profile["UnlockedLevel"], 4);
    EXPECT_EQ(profile["GivenRate"], 4);
    EXPECT_EQ(profile["ApplicationStartedCounter"], 1);
}

TEST(Sim, FinishingTheLastLevelReturnsToTheMenuAndUnlocksNothing) {
    TempDir dir;
    Trace t = sim(dir, "load Level5\nframes 2\nkill all\nwait 1\nclick ContinueButton\nframes 2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_GT(loaded_at(t, "MainMenu", loaded_at(t, "Level5")), 0);
    EXPECT_EQ(t.lines.back()["profile"]["UnlockedLevel"], 1);
    auto names = event_names(t);
    auto cont = std::find(names.begin(), names.end(), "LevelEndContinue_Level5");
    ASSERT_NE(cont, names.end());
    EXPECT_EQ(*(cont + 1), "GoToMainMenu_Level5");
}

TEST(Sim, SameScriptAndSeedGiveTheSameTraceByteForByte) {
    TempDir dir;
    const std::string script =
        std::string(kRoadToLevel4) + "key back\nframes 2\nkey back\nframes 2\n";
    Trace a = sim(dir, script, "a", {"--seed", "42"});
    Trace b = sim(dir, script, "b", {"--seed", "42"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}

TEST(Sim, BadScriptsExitTwoNamingTheLineAndRunNothing) {
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"frames 2\nfly away\n", "line 2: unknown command 'fly'"},
        {"frames\n", "line 1: usage: frames N"},
        {"frames -1\n", "line 1: frames takes a whole number"},
        {"# comment\n\nwait soon\n", "line 3: wait takes seconds"},
        {"load Level9\n", "line 1: unknown scene 'Level9'"},
        {"load 7\n", "line 1: no scene with build index 7"},
        {"key enter\n", "line 1: unknown key 'enter'"},
        {"app sleep\n", "line 1: app takes pause, resume or quit"},
        {"hurt much\n", "line 1: hurt takes an amount"},
        {"click\n", "line 1: usage: click OBJECT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        Trace t = sim(dir, c.script);
        EXPECT_EQ(t.exit_code, 2);
        EXPECT_NE(t.err.find(c.message), std::string::npos) << t.err;
        EXPECT_TRUE(t.out.empty());
        EXPECT_FALSE(fs::exists(dir.path() + "/data"));  // nothing was written
    }
    TempDir dir;
    auto missing = run_process(KIVRA_BINARY, {"sim", dir.path() + "/none.sim"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("none.sim"), std::string::npos);
}

TEST(Sim, ACommandThatCannotBeCarriedOutStopsTheRunWithExitOne) {
    TempDir dir;
    Trace t = sim(dir, "frames 1\nclick NoSuchButton\nframes 5\n");
    EXPECT_EQ(t.exit_code, 1);
    bool found = false;
    for (const auto& l : t.lines) {
        if (l.contains("error")) {
            EXPECT_EQ(l["error"], "line 2: no active button named 'NoSuchButton'");
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(t.lines.back().contains("profile"));  // the profile still closes the trace
}

TEST(Sim, TimeScaleZeroHoldsTheMissionAndBackKeyPausesThenLeaves) {
    TempDir dir;
    Trace t = sim(
        dir, "load Level1\nframes 2\nkey back\nframes 1\nkill all\nwait 5\nkey back\nframes 2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    auto names = event_names(t);
    // Paused: the deaths are never polled and the level does not end.
    EXPECT_EQ(std::count(names.begin(), names.end(), "EnemyKilledX"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "LevelEnd_Level1"), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "Pause_Level1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "GoToMainMenu_Level1"), names.end());
    EXPECT_GT(loaded_at(t, "MainMenu", loaded_at(t, "Level1")), 0);
}

}  // namespace
