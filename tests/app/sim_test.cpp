#include "app/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_session.h"
#include "persistence/persistence_manager.h"
#include "persistence/secure_player_prefs.h"
#include "scenes/build_list.h"
#include "sim_fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sim_fixture::sim;
using sim_fixture::Trace;
using testing_support::run_process;
using testing_support::TempDir;

// The frame at which the scene was activated, or -1.
long loaded_at(const Trace& t, const std::string& scene, long after = -1) {
    // `after` is exclusive, which lets a caller chain lookups: the frame of Level5 passed as
    // `after` finds the menu entered later, not an earlier one. A lookup that finds nothing
    // returns -1, which as `after` sets no limit. The contains test has to come first, because
    // indexing a const json object with a missing key is undefined.
    for (const auto& l : t.lines) {
        if (l.contains("loaded") && l["loaded"] == scene && l["frame"].get<long>() > after) {
            return l["frame"].get<long>();
        }
    }
    return -1;
}

// The names keep the order of the trace and its repeats, so comparing the whole list also checks
// sequence and count.
std::vector<std::string> event_names(const Trace& t) {
    std::vector<std::string> names;
    for (const auto& l : t.lines) {
        if (l.contains("analytics")) names.push_back(l["analytics"]["event"]);
    }
    return names;
}

// Rating comes before continuing because the continue button leaves the level. Each wait of 1 is
// 60 frames, which has to cover the loading screen's minimum of 30 after the play button.
const char* kRoadToLevel2 = R"(# MainMenu, level 1 through the loading screen, win, rate, continue
frames 2
click LevelButton1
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
    Trace t = sim(dir, kRoadToLevel2);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    ASSERT_FALSE(t.lines.empty());
    const long menu = loaded_at(t, "MainMenu");
    const long loading = loaded_at(t, "LoadingScene");
    const long level1 = loaded_at(t, "Level1");
    const long level2 = loaded_at(t, "Level2");
    EXPECT_EQ(menu, 1);
    ASSERT_GT(loading, menu);
    // The loading scene stays for at least 0.5 s of game time (30 frames).
    EXPECT_GE(level1 - loading, 30);
    EXPECT_GT(level2, level1);

    const std::vector<std::string> expected = {"MainMenuLoaded",
                                               "LoadSceneWithLoading_FromTo_0",
                                               "LoadSceneWithLoading_1",
                                               "EnemyKilled",
                                               "EnemyKilledX",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilled",
                                               "EnemyKilledX",
                                               "LevelEnd_Level1",
                                               "LevelEnd_Level1_tats",
                                               "RatedWith_Level1_4",
                                               "LevelEndContinue_Level1",
                                               "OnApplicationQuit_Level2"};
    EXPECT_EQ(event_names(t), expected);
    for (const auto& l : t.lines) {
        if (!l.contains("analytics")) continue;
        const auto& a = l["analytics"];
        if (a["event"] == "LoadSceneWithLoading_FromTo_0") {
            EXPECT_EQ(a["params"]["To"], "1");
        }
        if (a["event"] == "LevelEnd_Level1_tats") {
            EXPECT_EQ(a["params"]["DeathCount"], 0);
        }
        EXPECT_EQ(a["params"]["App Version"].is_string(), true);
    }
    // Rating 4 opened the store page (headless: logged).
    EXPECT_NE(t.out.find("Opening URL https://"), std::string::npos);
    const json& profile = t.lines.back()["profile"];
    EXPECT_EQ(profile["UnlockedLevel"], 2);
    EXPECT_EQ(profile["GivenRate"], 4);
    EXPECT_EQ(profile["ApplicationStartedCounter"], 1);
}

// Jumps straight to Level5, the last level, and finishes it. The continue button then has no next
// level to open, and the profile stays at UnlockedLevel 1.
TEST(Sim, FinishingTheLastLevelReturnsToTheMenuAndUnlocksNothing) {
    TempDir dir;
    Trace t = sim(dir, "load Level5\nframes 2\nkill all\nwait 1\nclick ContinueButton\nframes 2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    // Searching from Level5's frame on leaves out any menu that was loaded before the level.
    EXPECT_GT(loaded_at(t, "MainMenu", loaded_at(t, "Level5")), 0);
    EXPECT_EQ(t.lines.back()["profile"]["UnlockedLevel"], 1);
    auto names = event_names(t);
    auto cont = std::find(names.begin(), names.end(), "LevelEndContinue_Level5");
    ASSERT_NE(cont, names.end());
    EXPECT_EQ(*(cont + 1), "GoToMainMenu_Level5");
}

// The two runs use the folders "a" and "b" so that both are first starts. On a shared folder the
// second run would begin with the first one's profile, and the start counter in its last line
// would already differ.
TEST(Sim, SameScriptAndSeedGiveTheSameTraceByteForByte) {
    TempDir dir;
    // The added back keys take the comparison through a pause and the return to the menu as well.
    const std::string script =
        std::string(kRoadToLevel2) + "key back\nframes 2\nkey back\nframes 2\n";
    Trace a = sim(dir, script, "a", {"--seed", "42"});
    Trace b = sim(dir, script, "b", {"--seed", "42"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
}

// Kills an enemy during a fight and samples two parts of its ragdoll twice a second. Each sample
// is sorted by the time since the death into falling, lying on the ground, or gone.
TEST(Sim, AKilledEnemysRagdollRestsOnTheGroundWithin3SecondsIsGoneWithin10ByteForByteAgain) {
    TempDir dir;
    // A rifleman killed in the middle of a fight (the hero firing), then its fall watched.
    std::string script = "load Level1\nframes 2\nlookat Enemy2\nfire on\nframes 90\nkill Enemy2\n";
    // 22 rounds of 0.5 s watch for 11 s, which goes past the 10 s mark checked below.
    for (int i = 0; i < 22; ++i)
        script += "inspect Ragdoll1/Torso\ninspect Ragdoll1/LegLeft\nwait 0.5\n";
    Trace a = sim(dir, script, "a", {"--seed", "7"});
    Trace b = sim(dir, script, "b", {"--seed", "7"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(a.out, b.out);

    // The first EnemyKilled event sets the zero point for the times below. It comes from the trace
    // and not from the script's frame count, so a death earlier than the kill command would still
    // be timed correctly.
    long died = -1;
    for (const auto& l : a.lines) {
        if (l.contains("analytics") && l["analytics"]["event"] == "EnemyKilled") {
            died = l["frame"].get<long>();
            break;
        }
    }
    ASSERT_GE(died, 0) << "the rifleman was not shot down";
    // Frames are 1/60 s in the sim.
    bool seen_falling = false, resting = false, gone = false;
    for (const auto& l : a.lines) {
        // Both watched parts share the prefix "Ragdoll1/", so one test takes them both and skips
        // other lines.
        if (!l.contains("inspect") || l["inspect"].get<std::string>().rfind("Ragdoll1/", 0) != 0)
            continue;
        // With a death at frame 95, for example, a sample at frame 275 is 180 / 60 = 3.0 s later.
        const double since = static_cast<double>(l["frame"].get<long>() - died) / 60.0;
        const bool active = l["active"].get<bool>();
        const double y = l["position"][1].get<double>();
        if (active && since < 0.5) seen_falling = true;
        // The window is as long as the gap between two rounds of samples, so one round falls into
        // it. The height must stay between -0.05 and 0.45, which allows for slight sinking into
        // the ground but not for a part left standing or hanging.
        if (since >= 3.0 && since < 3.5 && active) {
            // Lying on the ground: no part higher than a torso lying down.
            EXPECT_LT(y, 0.45) << l.dump();
            EXPECT_GT(y, -0.05) << l.dump();
            resting = true;
        }
        if (since >= 10.0) {
            EXPECT_FALSE(active) << l.dump();
            gone = true;
        }
    }
    // The checks inside the loop pass without effect when no sample falls into their time range.
    // These flags make sure that each of the three phases was really seen.
    EXPECT_TRUE(seen_falling);
    EXPECT_TRUE(resting);
    EXPECT_TRUE(gone);
}

// A script is checked as a whole before anything runs. A faulty line anywhere therefore has to
// leave no trace output and no data folder, even when the lines before it are valid.
TEST(Sim, BadScriptsExitTwoNamingTheLineAndRunNothing) {
    struct Case {
        std::string script;
        // Searched for within stderr, so several cases give just the beginning of the message.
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
        // At most one hour of game time per command, and no number that does not fit.
        {"frames 216001\n", "line 1: frames takes a whole number from 0 to 216000"},
        {"frames 999999999999\n", "line 1: frames takes a whole number"},
        {"frames 1\nwait 1e300\n", "line 2: wait takes seconds from 0 to 3600"},
        {"wait 1e16\n", "line 1: wait takes seconds"},
        {"wait 3600.5\n", "line 1: wait takes seconds"},
        {"wait nan\n", "line 1: wait takes seconds"},
        {"wait -0.5\n", "line 1: wait takes seconds"},
        {"load 4294967296\n", "line 1: no scene with build index 4294967296"},
        {"hurt 1e300\n", "line 1: hurt takes an amount"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case needs a fresh folder, because the absence of the data folder is part of the
        // check.
        TempDir dir;
        Trace t = sim(dir, c.script);
        EXPECT_EQ(t.exit_code, 2);
        EXPECT_NE(t.err.find(c.message), std::string::npos) << t.err;
        EXPECT_TRUE(t.out.empty());
        EXPECT_FALSE(fs::exists(dir.path() + "/data"));  // nothing was written
    }
    TempDir dir;
    // Goes past sim(), which writes its script file itself and so cannot test a missing one.
    auto missing = run_process(KIVRA_BINARY, {"sim", dir.path() + "/none.sim"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("none.sim"), std::string::npos);
}

// Checks the accepted ends of the ranges through the parser alone, since really playing 216000
// frames or 3600 s would make the test far too long.
TEST(Sim, TheCheckAcceptsUpToOneHourAndEveryBuildIndex) {
    const auto scenes = kivra::scenes::make_build_list();
    // Both ends of frames and wait are here, along with the first and last build index. An empty
    // error text means that the script was accepted.
    for (const std::string& script : std::vector<std::string>{
             "frames 216000", "frames 0", "wait 3600", "wait 0", "hurt 1000000", "load 0",
             "load " + std::to_string(scenes.size() - 1), "load Level5"}) {
        std::istringstream in(script);
        EXPECT_EQ(kivra::app::parse_sim_script(in, scenes).error, "") << script;
    }
    // The build list is counted from zero, so its size is the first index that does not exist.
    std::istringstream past_the_end("load " + std::to_string(scenes.size()));
    EXPECT_NE(kivra::app::parse_sim_script(past_the_end, scenes).error, "");
}

// The same folder is passed once as the script and once as the configuration. In the second run
// the script is valid, so the refusal can come from the configuration alone.
TEST(Sim, ADirectoryAsScriptOrConfigurationExitsTwoSayingSo) {
    TempDir dir;
    const std::string folder = dir.path() + "/folder";
    fs::create_directory(folder);
    const std::string script = dir.path() + "/frames.sim";
    std::ofstream(script) << "frames 1\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sim", folder, "--data-dir", dir.path() + "/data"},
          std::vector<std::string>{"sim", script, "--data-dir", dir.path() + "/data", "--config",
                                   folder}}) {
        auto r = run_process(KIVRA_BINARY, args);
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("'" + folder + "' is a directory"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(fs::exists(dir.path() + "/data"));
    }
}

// The two bytes FF FE are not valid UTF-8, yet they have to pass through the error message into
// the JSON trace. If they were copied as they are, the parse inside sim() would throw.
TEST(Sim, ArgumentsThatAreNotUtf8KeepEveryTraceLineValid) {
    for (const std::string command : {"click", "kill"}) {
        SCOPED_TRACE(command);
        TempDir dir;
        // sim() parses every line of the trace as JSON.
        Trace t = sim(dir, "frames 1\n" + command + " \xff\xfe\n");
        // Exit code 1 and not 2: the check accepts the name, and the command fails when no such
        // object is found during the run.
        EXPECT_EQ(t.exit_code, 1) << t.err;
        ASSERT_FALSE(t.lines.empty()) << t.err;
        bool error_line = false;
        for (const auto& l : t.lines) {
            if (l.contains("error")) {
                // The error line has to begin with the script line that failed.
                EXPECT_EQ(l["error"].get<std::string>().rfind("line 2: ", 0), 0u) << l;
                // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, which has to
                // stand where the invalid bytes were.
                EXPECT_NE(l["error"].get<std::string>().find("\xef\xbf\xbd"), std::string::npos);
                error_line = true;
            }
        }
        EXPECT_TRUE(error_line);
        EXPECT_TRUE(t.lines.back().contains("profile"));
    }
}

// The script passes the check because object names are looked up when the command runs. The
// message then carries the number of that script line.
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

// The first back key pauses and the second leaves for the menu. In between all enemies are killed
// and 5 s are waited, so a mission that still ran while paused would have time to end. The exit
// code of 0 also shows that a wait comes to its end during the pause.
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

namespace {

// Each case kills the hero in Level2 under another state of the ad placement and compares the full
// order of the events that follow.
TEST(SimAds, TheWaysADeathGoesThroughTheScriptedRunner) {
    struct Case {
        const char* name;
        std::string script;
        // Expected events of the death, in order, after the filter in the loop below.
        std::vector<std::string> events;
        bool dead_events_end_with_resume;
    };
    const std::string start = "load Level2\nframes 2\n";
    // A hurt of 1000 is well over the hero's maximum health of 100, so it always kills. The wait
    // of 20 outlasts the offer when nobody accepts it, and the wait of 6 outlasts the video. In
    // the last case the second click comes 30 frames into the video and must add no event, so its
    // list equals that of "continue".
    const Case cases[] = {
        {"no video",
         start + "ad notready\nhurt 1000\nframes 2\n",
         {"ShowDeathMenu_Level2", "AdVideoNotReady_Level2"},
         false},
        {"offer runs out",
         start + "ad ready\nhurt 1000\nwait 20\n",
         {"ShowDeathMenu_Level2", "CloseMenuAndDie_Level2"},
         false},
        {"continue",
         start + "ad ready\nhurt 1000\nclick WatchAdButton\nwait 6\n",
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_FinishedOK_Level2",
          "Resume_Level2"},
         true},
        {"failed video",
         start + "ad ready\nad result failed\nhurt 1000\nclick WatchAdButton\nwait 6\n",
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_Failed_Level2",
          "CloseMenuAndDie_Level2", "Resume_Level2"},
         true},
        {"a second accept while the video plays is ignored",
         start +
             "ad ready\nhurt 1000\nclick WatchAdButton\nframes 30\nclick WatchAdButton\nwait 6\n",
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_FinishedOK_Level2",
          "Resume_Level2"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Trace t = sim(dir, c.script);
        ASSERT_EQ(t.exit_code, 0) << t.err;
        std::vector<std::string> death;
        for (const auto& name : event_names(t)) {
            // Keeps the events of this level and drops those whose names begin with OnApplication,
            // such as the quit event at the end of the run, which carries the same level name.
            if (name.find("_Level2") != std::string::npos && name.rfind("OnApplication", 0) != 0) {
                death.push_back(name);
            }
        }
        EXPECT_EQ(death, c.events);
    }
}

// The menu's video controls ask whether a video is ready: with none, a press asks for nothing and
// says so for a moment.
TEST(SimAds, AVideoControlWithNoVideoReadyAsksForNoneAndSaysSo) {
    struct Case {
        const char* name;
        std::string open;  // up to the control's screen
        const char* control;
        const char* notice;
    };
    const Case cases[] = {
        {"a boost", "frames 2\n", "AdAmmoButton", "VideoNotice"},
        {"the coins", "frames 2\n", "AdCoinButton", "CoinVideoNotice"},
        {"the pop-up's upgrade",
         "frames 2\nclick UpgradeMenuButton\nframes 2\nclick Cell_0_1\nframes 2\n", "PopUpAdButton",
         "PopUpVideoNotice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Trace t =
            sim(dir, c.open + "ad notready\nframes 1\nclick " + c.control + "\nframes 2\ninspect " +
                         c.notice + "\nwait 2.5\ninspect " + c.notice +
                         "\nad ready\nframes 1\nclick " + c.control + "\nframes 2\n");
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const auto seen = t.inspections(c.notice);
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_TRUE(seen[0]["active"].get<bool>());
        EXPECT_EQ(seen[0]["components"]["Text"]["text"], "No video right now");
        EXPECT_FALSE(seen[1]["active"].get<bool>()) << "the notice goes by itself";
        // Only the press with a video ready asked for one.
        int requests = 0;
        for (const auto& name : event_names(t)) requests += name.rfind("ShowAdFor", 0) == 0;
        EXPECT_EQ(requests, 1);
    }
}

// All the faulty forms share one usage message: a missing state, an unknown state, a missing or
// unknown result, and a word too many.
TEST(SimAds, AdCommandsAreCheckedLikeTheOthers) {
    for (const char* bad :
         {"ad\n", "ad maybe\n", "ad result\n", "ad result great\n", "ad ready now\n"}) {
        SCOPED_TRACE(bad);
        TempDir dir;
        Trace t = sim(dir, bad);
        EXPECT_EQ(t.exit_code, 2);
        EXPECT_NE(t.err.find("line 1: usage: ad ready|notready|result"), std::string::npos)
            << t.err;
    }
}

// First plays a video under configured times, then tries one bad setting after another. Each bad
// one has to be named on stderr.
TEST(SimAds, AdSettingsComeFromTheConfigurationAndAreChecked) {
    TempDir dir;
    const std::string config = dir.path() + "/config.json";
    // Opening the file empties it, and the stream closes when the lambda returns, so the next
    // process reads exactly this text.
    auto write = [&](const std::string& text) {
        std::ofstream out(config);
        out << text;
    };
    // The script gives no "ad ready", so the placement has to become ready through load_delay. Its
    // 40 frames are about 0.67 s of game time against a delay of 0.5, and the wait of 1.1 outlasts
    // the video of 1.
    write(R"({"ads": {"load_delay": 0.5, "video_length": 1}})");
    // The placement loads within 0.5 s of real time; the video lasts 1 s.
    Trace t = sim(dir, "load Level2\nframes 40\nhurt 1000\nclick WatchAdButton\nwait 1.1\n", "data",
                  {"--config", config});
    ASSERT_EQ(t.exit_code, 0) << t.err;
    auto names = event_names(t);
    EXPECT_NE(std::find(names.begin(), names.end(), "HandleAdForHealth_FinishedOK_Level2"),
              names.end());
    struct Bad {
        const char* json;
        const char* named;
    };
    // Each entry holds a single fault, so the name found in the message belongs to that fault. The
    // last one is a key that the ads section does not have.
    for (const Bad& b : {Bad{R"({"ads": {"android_game_id": "12345"}})", "ads.android_game_id"},
                         Bad{R"({"ads": {"ios_game_id": "12345678"}})", "ads.ios_game_id"},
                         Bad{R"({"ads": {"load_delay": -1}})", "ads.load_delay"},
                         Bad{R"({"ads": {"fail_share": 2}})", "ads.fail_share"},
                         Bad{R"({"ads": {"video_length": "long"}})", "ads.video_length"},
                         Bad{R"({"ads": {"banner": 1}})", "ads.banner"}}) {
        SCOPED_TRACE(b.json);
        write(b.json);
        auto r = run_process(KIVRA_BINARY, {"play", "--headless", "--frames", "1", "--data-dir",
                                            dir.path() + "/data", "--config", config});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(b.named), std::string::npos) << r.err;
    }
}

}  // namespace

namespace {

// A configured host has to appear in the rating address, and a text that is more than a host has
// to be refused.
TEST(Sim, TheConfiguredStoreHostMakesTheRatingPage) {
    TempDir dir;
    const std::string config = dir.path() + "/config.json";
    {
        std::ofstream out(config);
        out << R"({"rating": {"store_host": "store.example.org"}})";
    }
    Trace t = sim(dir, "load Level1\nframes 2\nkill all\nwait 1\nclick RateButton5\n", "data",
                  {"--config", config});
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_NE(t.out.find("Opening URL https://store.example.org/store/apps/details?id="),
              std::string::npos);
    {
        std::ofstream out(config);
        // Carries a path and a query after the host name, which would change the address built
        // from it. Opening the file again replaces the accepted configuration.
        out << R"({"rating": {"store_host": "evil.example/path?x="}})";
    }
    Trace bad = sim(dir, "frames 1\n", "data", {"--config", config});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_NE(bad.err.find("rating.store_host"), std::string::npos);
}

}  // namespace

namespace {

// The error line of a trace, or an empty text.
std::string error_of(const Trace& t) {
    // The first error line is returned. An empty text therefore means that the trace has none.
    for (const auto& l : t.lines) {
        if (l.contains("error")) return l["error"];
    }
    return {};
}

// Runs `kivra prefs ARGS` on the data folder of a sim run.
void prefs(const TempDir& dir, std::vector<std::string> args) {
    // The arguments are wrapped into `prefs ... --data-dir DIR/data`. "data" is also the default
    // folder of sim(), so what is set here is what the next plain sim() on this TempDir reads.
    args.insert(args.begin(), "prefs");
    args.insert(args.end(), {"--data-dir", dir.path() + "/data"});
    auto r = run_process(KIVRA_BINARY, args);
    // In a helper, ASSERT_EQ leaves the helper and not the test. The failure is recorded and the
    // calling test goes on.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(SimClicks, ALockedLevelCannotBeChosenUntilItIsUnlocked) {
    const std::string script = "frames 2\nclick LevelButton3\nclick PlayButton\nwait 1\n";
    TempDir dir;
    Trace locked = sim(dir, script);
    EXPECT_EQ(locked.exit_code, 1);
    EXPECT_EQ(error_of(locked),
              "line 2: the click on 'LevelButton3' at (422, 274) went to "
              "'Canvas/LevelButton3/LevelLock3'");
    EXPECT_NE(locked.err.find("LevelLock3"), std::string::npos);
    EXPECT_EQ(loaded_at(locked, "LoadingScene"), -1);
    EXPECT_EQ(locked.lines.back()["profile"]["UnlockedLevel"], 1);

    prefs(dir, {"set", "UnlockedLevel", "3"});
    Trace unlocked = sim(dir, script);
    ASSERT_EQ(unlocked.exit_code, 0) << unlocked.err;
    EXPECT_GT(loaded_at(unlocked, "Level3"), 0);
}

// The menu opens on the furthest level unlocked: Play starts it without a choice.
TEST(SimClicks, TheMenuOpensOnTheFurthestUnlockedLevel) {
    TempDir dir;
    ASSERT_EQ(sim(dir, "frames 1\n").exit_code, 0);  // makes the store
    prefs(dir, {"set", "UnlockedLevel", "3"});
    Trace t = sim(dir, "frames 2\ninspect PlayButton\nclick PlayButton\nwait 1\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.inspections("PlayButton")[0]["components"]["Text"]["text"], "Play level 3");
    EXPECT_GT(loaded_at(t, "Level3"), 0);
}

// Opens a screen over the pause controls and clicks one of them. The click has to fail, name the
// covering screen and leave the control's event unsent.
TEST(SimClicks, ThePauseControlsDoNotAnswerBehindTheOfferOrTheLevelEndScreen) {
    struct Case {
        const char* name;
        std::string script;
        // Path of the screen that has to receive the click in place of the button.
        std::string taken_by;
        // Event that the covered button would have sent.
        const char* not_sent;
    };
    const Case cases[] = {
        {"resume behind the death offer",
         "load Level2\nframes 2\nad ready\nhurt 1000\nclick ResumeButton\n", "Canvas/DeathMenu",
         "Resume_Level2"},
        {"pause behind the level-end screen",
         "load Level1\nframes 2\nkill all\nwait 1\nclick PauseButton\n", "Canvas/LevelEndMenu",
         "Pause_Level1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Trace t = sim(dir, c.script);
        EXPECT_EQ(t.exit_code, 1);
        EXPECT_NE(error_of(t).find("went to '" + c.taken_by + "'"), std::string::npos)
            << error_of(t);
        auto names = event_names(t);
        // Checked apart from the error, because a click could be reported as taken and still have
        // reached the button.
        EXPECT_EQ(std::count(names.begin(), names.end(), c.not_sent), 0);
    }
}

// A level on sale shows its price on its button: "$" and the number.
TEST(SimClicks, TheButtonOfALevelOnSaleReadsItsPrice) {
    TempDir dir;
    Trace t = sim(dir,
                  "frames 2\nclick UpgradeMenuButton\nframes 2\ninspect Cell_0_1\n"
                  "inspect Cell_1_0\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    ASSERT_EQ(t.inspections().size(), 2u);
    EXPECT_EQ(t.inspections("Cell_0_1")[0]["components"]["Text"]["text"], "$150");
    EXPECT_EQ(t.inspections("Cell_1_0")[0]["components"]["Text"]["text"], "$500");
}

// Opens the pop-up from one cell and accepts its video. The grant has to go to that cell and leave
// the coins and the other hero's upgrades alone.
TEST(SimClicks, TheNotEnoughCoinsPopUpGrantsTheCellThatOpenedIt) {
    TempDir dir;
    ASSERT_EQ(sim(dir, "frames 1\n").exit_code, 0);  // a first start makes the profile
    // A value other than the default makes it visible if the grant goes to Model1 by mistake.
    prefs(dir, {"set", "UnlockedCharacterUpgradeModel1", "3"});

    // 0 coins: the shotgun hero (500) is too dear, and the pop-up offers it for a video, saying
    // the price and the balance; once granted, it closes by itself and says what was granted.
    Trace t = sim(dir,
                  "frames 2\nad ready\nclick UpgradeMenuButton\nclick Cell_1_0\n"
                  "inspect NotEnoughCoinsText\n"
                  "click PopUpAdButton\nwait 6\ninspect NotEnoughCoinsPopUp\n"
                  "inspect GrantedText\nclick CloseUpgradeMenuButton\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    std::vector<json> seen;
    for (const auto& l : t.lines)
        if (l.contains("inspect")) seen.push_back(l);
    // The results are read by index below, in the order of the script's three inspect commands.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["components"]["Text"]["text"], "Not enough coins: it costs 500, you have 0");
    // The script has no command that closes the pop-up, so it has to be inactive through the grant
    // itself.
    EXPECT_FALSE(seen[1]["active"].get<bool>());
    EXPECT_EQ(seen[2]["components"]["Text"]["text"], "Granted: Shotgun: the hero");
    const json& profile = t.lines.back()["profile"];
    EXPECT_EQ(profile["UnlockedCharacterUpgradeModel1"], 3);
    // The clicked cell was Cell_1_0, which belongs to Model2. Its unlock entry is the one that has
    // to change.
    EXPECT_EQ(profile["UnlockedCharacterModelModel2"], 1);
    EXPECT_EQ(profile["SelectedCharacterModel"], 1);
    // The video stands in for the price, so the balance is still 0 and has not gone down to -500.
    EXPECT_EQ(profile["CurrentCoins"], 0);
}

}  // namespace

namespace {

// Checks ranges and wording in the parser itself, without starting the game. Unlike the process
// tests, it compares the complete message.
TEST(SimHero, TheCheckRejectsBadValuesOfTheHeroCommands) {
    struct Case {
        const char* script;
        const char* message;  // empty: accepted
    };
    // The limits are inclusive, so -1 and 1, a yaw of -360 and pitches of 70 and -60 pass, while
    // 1.01, 361, 70.5 and -61 are refused. "nan" is refused too, since it lies in no range. The
    // scripts have no final newline, so a last line without one has to be read like the others.
    const Case cases[] = {
        {"move 1 -1", ""},
        {"move 0.5 0", ""},
        {"move 1.01 0", "line 1: move takes a number from -1 to 1, not '1.01'"},
        {"move 0 -2", "line 1: move takes a number from -1 to 1, not '-2'"},
        {"move 0 nan", "line 1: move takes a number from -1 to 1, not 'nan'"},
        {"move 0", "line 1: usage: move X Y"},
        {"look -360 70", ""},
        {"look 90 -60", ""},
        {"look 0 70.5", "line 1: look's pitch takes a number from -60 to 70, not '70.5'"},
        {"look 0 -61", "line 1: look's pitch takes a number from -60 to 70, not '-61'"},
        {"look 361 0", "line 1: look's yaw takes a number from -360 to 360, not '361'"},
        {"look left 0", "line 1: look's yaw takes a number from -360 to 360, not 'left'"},
        {"look 0", "line 1: usage: look YAW PITCH"},
        {"lookat", "line 1: usage: lookat NAME"},
        {"lookat Enemy1 Enemy2", "line 1: usage: lookat NAME"},
        {"fire on", ""},
        {"fire yes", "line 1: fire takes on or off, not 'yes'"},
        {"aim off", ""},
        {"aim 1", "line 1: aim takes on or off, not '1'"},
        {"press prev-weapon", ""},
        {"press jump",
         "line 1: press takes reload, cover, grenade, next-weapon or prev-weapon, "
         "not 'jump'"},
        {"press", "line 1: usage: press reload|cover|grenade|next-weapon|prev-weapon"},
        {"inspect Canvas/GrenadeButton", ""},
        {"inspect", "line 1: usage: inspect NAME"},
        {"remote WeaponInitialClips", "line 1: usage: remote NAME VALUE"},
    };
    const auto scenes = kivra::scenes::make_build_list();
    for (const Case& c : cases) {
        std::istringstream in(c.script);
        EXPECT_EQ(kivra::app::parse_sim_script(in, scenes).error, c.message) << c.script;
    }
}

// The hero's input is held from before the level is loaded, across the load.
const char* kHeroScript = R"(move 0 1
load Level1
frames 1
inspect Player
frames 60
move 0 0
inspect Player
frames 10
inspect Player
fire on
frames 30
fire off
inspect Player/Model1/Pistol
press reload
frames 1
inspect Pistol
wait 1.3
inspect Pistol
lookat Enemy1
frames 1
inspect Player
inspect Enemy1
press next-weapon
frames 2
inspect Player
inspect Player/Model1/Shotgun
)";

// Runs one long script and checks its ten inspect lines by position: 0 to 2 cover walking, 3 to 5
// firing and reloading, 6 and 7 turning to the enemy, 8 and 9 the weapon change. An inspect
// command added to the script shifts the later indexes.
TEST(SimHero, AScriptDrivesTheHeroAndInspectsItsState) {
    TempDir dir;
    Trace t = sim(dir, kHeroScript, "data", {"--seed", "7"});
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> seen = t.inspections();
    ASSERT_EQ(seen.size(), 10u) << t.out;

    // The hero's health and motor, with its weapons by name.
    const json& start = seen[0];
    EXPECT_EQ(start["inspect"], "Player");
    EXPECT_EQ(start["active"], true);
    const json& health = start["components"]["CharacterHealth"];
    EXPECT_EQ(health["isMainPlayer"], true);
    EXPECT_EQ(health["dead"], false);
    // Its health bar fills from 20 as the level starts.
    EXPECT_EQ(health["maxHealth"], 100.0);
    // The lower limit is the value the bar starts from, and the upper one is strict because one
    // frame is not enough to fill it.
    EXPECT_GE(health["health"].get<double>(), 20.0);
    EXPECT_LT(health["health"], health["maxHealth"]);
    const json& motor = start["components"]["CharacterMotor"];
    // The weapon number counts from one: it is 1 while the pistol, entry 0 of the weapons array,
    // is the gun that fires.
    EXPECT_EQ(motor["currentWeapon"], 1);
    EXPECT_EQ(motor["grenadeAmount"], 3);
    EXPECT_EQ(motor["inCover"], false);
    ASSERT_EQ(motor["weapons"].size(), 4u);
    EXPECT_EQ(motor["weapons"][0]["name"], "Pistol");
    EXPECT_EQ(motor["weapons"][0]["isAvailable"], true);
    EXPECT_EQ(motor["weapons"][0]["currentLoad"], motor["weapons"][0]["clipSize"]);
    // The move command came before the load, so finding it here shows that held input is passed on
    // to a hero created later.
    EXPECT_EQ(start["components"]["HeroControls"]["move"], json::array({0.0, 1.0}));

    // A second of walking forward carries it more than a metre; stopped, it stays.
    const double walked = seen[1]["position"][2].get<double>() - start["position"][2].get<double>();
    // Position index 2 is z, the axis along which "move 0 1" carries the hero. The two samples are
    // 60 frames apart.
    EXPECT_GT(walked, 1.0);
    // Exact equality is meant: the second sample comes ten frames after the stop, and any sliding
    // on would show.
    EXPECT_EQ(seen[2]["position"], seen[1]["position"]);

    // Half a second of fire takes rounds from the clip; a reload refills it from a spare clip
    // once the reload time has passed.
    const json& fired = seen[3]["components"]["Gun"];
    const int clip = fired["clipSize"];
    EXPECT_LT(fired["currentLoad"].get<int>(), clip);
    // Firing uses up the loaded clip alone. The spare clips stay at 2 until the reload below takes
    // one.
    EXPECT_EQ(fired["spareClips"], 2);
    const json& reloading = seen[4]["components"]["Gun"];
    EXPECT_EQ(reloading["isReloading"], true);
    // One frame into the reload the old count still stands, so the rounds arrive at the end of the
    // reload and not at its start.
    EXPECT_EQ(reloading["currentLoad"], fired["currentLoad"]);
    const json& reloaded = seen[5]["components"]["Gun"];
    EXPECT_EQ(reloaded["isReloading"], false);
    EXPECT_EQ(reloaded["currentLoad"], clip);
    // The refill was paid for with one spare clip, from 2 down to 1.
    EXPECT_EQ(reloaded["spareClips"], 1);

    // Turned towards the enemy: the held yaw points from the hero at it (the camera stands off
    // its shoulder, so only roughly).
    const json& hero = seen[6];
    const json& enemy = seen[7];
    const double dx = enemy["position"][0].get<double>() - hero["position"][0].get<double>();
    const double dz = enemy["position"][2].get<double>() - hero["position"][2].get<double>();
    // With x as the first argument, 0 degrees points along +z and 90 along +x, which matches the
    // yaw of the hero. A dx and dz of 1 each, for example, give 45 degrees.
    const double towards = std::atan2(dx, dz) * 180.0 / 3.14159265358979;
    EXPECT_NEAR(hero["components"]["HeroControls"]["yaw"].get<double>(), towards, 10.0);

    // The weapon change, and the weapon left switched off.
    EXPECT_NE(seen[8]["components"]["CharacterMotor"]["currentWeapon"], 1);
    EXPECT_EQ(seen[9]["inspect"], "Player/Model1/Shotgun");
    // An inactive object has to be found by its path as well, since the unselected shotgun is
    // switched off and not removed.
    EXPECT_EQ(seen[9]["active"], false);
    EXPECT_TRUE(seen[9]["components"].contains("Gun"));

    // The same script and seed print the same trace, byte for byte.
    Trace again = sim(dir, kHeroScript, "again", {"--seed", "7"});
    // The second run has the folder "again", so it too is a first start with the same profile.
    EXPECT_EQ(again.out, t.out);
}

// These scripts are well formed and fail only when the command runs, so the exit code is 1 and the
// error carries the number of that line.
TEST(SimHero, AimingWithoutAHeroOrAtNothingAndInspectingNothingExitOne) {
    struct Case {
        std::string script;
        std::string error;
    };
    const Case cases[] = {
        // Held values wait for a hero; only aiming needs one at once.
        {"move 1 0\nlook 10 5\nfire on\naim on\npress grenade\nframes 1\nlookat Player\n",
         "line 7: there is no hero to aim from"},
        {"load Level1\nframes 1\nlookat Nobody\n", "line 3: no object named 'Nobody'"},
        {"load Level1\nframes 1\ninspect Nobody\n", "line 3: no object named 'Nobody'"},
        {"load Level1\nframes 1\ninspect Pistol/Player\n",
         "line 3: no object named 'Pistol/Player'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TempDir dir;
        Trace t = sim(dir, c.script);
        EXPECT_EQ(t.exit_code, 1);
        EXPECT_EQ(error_of(t), c.error);
        // The failed command ends in an error line alone and leaves no inspect line behind.
        EXPECT_TRUE(t.inspections().empty());
    }
}

}  // namespace

namespace {

// The settings panel over the main menu: its toggles write the profile's switches, which stay
// written for the next start, and its close control shows the menu again.
TEST(SimClicks, TheSettingsPanelSwitchesTheProfilesSoundAndMusic) {
    // Three runs share this folder, so each starts from the switches that the one before left in
    // the profile.
    TempDir dir;
    Trace t = sim(dir,
                  "frames 2\nclick SettingsButton\nclick SoundToggle\nclick MusicToggle\n"
                  "click MusicToggle\nclick MusicToggle\nclick CloseSettingsButton\n"
                  "click LevelButton1\nframes 1\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const json& profile = t.lines.back()["profile"];
    // Sound was clicked once and ends off. Music was clicked three times, off, on and off again,
    // so it ends off too. The click on LevelButton1 after closing succeeds just when the panel no
    // longer covers the menu.
    EXPECT_EQ(profile["IsSoundEnabled"], 0);
    EXPECT_EQ(profile["IsMusicEnabled"], 0);

    // The panel covers the menu while it is open.
    Trace covered = sim(dir, "frames 2\nclick SettingsButton\nclick PlayButton\n");
    EXPECT_EQ(covered.exit_code, 1);
    // The expected text has no closing quote after the panel's name, so a click taken by a child
    // of the panel matches as well.
    EXPECT_NE(error_of(covered).find("went to 'Canvas/SettingsPanel"), std::string::npos)
        << error_of(covered);

    Trace again = sim(dir, "frames 2\nclick SettingsButton\nclick SoundToggle\nframes 1\n");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    // One click turns sound from the stored 0 to 1, which proves that the first run's value was
    // read back. Music was not touched and keeps its stored 0.
    EXPECT_EQ(again.lines.back()["profile"]["IsSoundEnabled"], 1);
    EXPECT_EQ(again.lines.back()["profile"]["IsMusicEnabled"], 0);
}

}  // namespace

namespace {

// A stored integer that is not a whole number is shown as the error it is, never as the digits
// it starts with.
TEST(Sim, TheProfileLineShowsAStoredIntegerThatDoesNotParseAsAnError) {
    TempDir dir;
    const fs::path data = dir / "data";
    fs::create_directories(data);
    {
        kivra::app::GameSession session(data);
        kivra::PersistenceManager::instance();
        kivra::SecurePlayerPrefs::SetString("UnlockedLevel", "12abc");
        std::string error;
        ASSERT_TRUE(session.close(error)) << error;
    }
    Trace t = sim(dir, "frames 1\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const json& entry = t.lines.back()["profile"]["UnlockedLevel"];
    if (entry.is_object()) {
        EXPECT_NE(entry["error"].get<std::string>().find("'12abc'"), std::string::npos) << entry;
        EXPECT_NE(entry["error"].get<std::string>().find("not an integer"), std::string::npos)
            << entry;
    } else {
        // The game reads every entry at its start and mends one it cannot read: the default is
        // shown, and the entry was named once as damaged.
        EXPECT_EQ(entry, 1) << entry;
        EXPECT_NE(t.out.find("The stored entry \\\"UnlockedLevel\\\" could not be read"),
                  std::string::npos)
            << t.out;
    }
}

}  // namespace
