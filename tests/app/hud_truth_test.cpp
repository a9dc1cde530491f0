// What the heads-up display shows, through `kivra sim` and `inspect`: the bars say what they
// stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/process.h"

namespace {

using nlohmann::json;
using sim_fixture::sim;
using sim_fixture::Trace;
using testing_support::TempDir;

const json& component(const json& inspected, const char* name) {
    return inspected.at("components").at(name);
}

TEST(HudTruth, TheHerosBarFollowsItsHealthAfterAHit) {
    TempDir dir;
    // The fill at the start takes about 1.7 s; the riflemen have not hit yet at 1.8 s.
    Trace t = sim(dir, R"(frames 2
load Level1
wait 1.8
hurt 50
frames 30
inspect Canvas/HealthBar
inspect Player
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 2u);
    const json& image = component(inspected[0], "Image");
    const double health = component(inspected[1], "CharacterHealth")["health"].get<double>();
    EXPECT_DOUBLE_EQ(health, 50.0);
    EXPECT_NEAR(image["fillAmount"].get<double>(), 0.5, 0.02) << inspected[0].dump();
    EXPECT_EQ(image["color"].size(), 4u);
}

TEST(HudTruth, TheLoadingBarShowsTheProgressItsLabelSays) {
    TempDir dir;
    Trace t = sim(dir, R"(frames 2
click LevelButton1
click PlayButton
frames 3
inspect Canvas/ProgressBar
inspect Canvas/ProgressBar/ProgressLabel
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 2u);
    const double fill = component(inspected[0], "Image")["fillAmount"].get<double>();
    const std::string label = component(inspected[1], "Text")["text"].get<std::string>();
    EXPECT_LT(fill, 0.9) << "the load has only begun";
    EXPECT_EQ(label, std::to_string(static_cast<int>(fill * 100.0 + 1e-3)) + "%");
}

// Enemy2 stands unaware behind its low cover: its head shows over it, seen from before the
// start room's door (reached by going back, left round its wall, up and right).
TEST(HudTruth, TheEnemyBarShowsOnlyTheEnemyInTheSights) {
    TempDir dir;
    Trace t = sim(dir, R"(frames 2
load Level1
move 0 -1
frames 27
move -1 0
frames 107
move 0 1
frames 133
move 1 0
frames 107
move 0 0
wait 1
inspect Canvas/EnemyHealth
lookat Enemy2/Head
frames 3
inspect Canvas/EnemyHealth
look 180 0
frames 3
inspect Canvas/EnemyHealth
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 3u);
    for (int i : {0, 2}) {
        const json& display = component(inspected[i], "EnemyHealthDisplay");
        EXPECT_FALSE(display["visible"].get<bool>()) << "nothing in the sights: " << i;
        EXPECT_TRUE(display["target"].is_null());
        EXPECT_DOUBLE_EQ(display["fillAmount"].get<double>(), 0.0);
    }
    const json& aimed = component(inspected[1], "EnemyHealthDisplay");
    EXPECT_TRUE(aimed["visible"].get<bool>());
    EXPECT_EQ(aimed["target"], "Enemy2");
    EXPECT_DOUBLE_EQ(aimed["fillAmount"].get<double>(), 1.0);
    EXPECT_FALSE(inspected[1]["components"].contains("Image")) << "no bar at the top";
}

int loads_of(const Trace& t, const std::string& scene) {
    int n = 0;
    std::istringstream lines(t.out);
    for (std::string line; std::getline(lines, line);) {
        const json j = json::parse(line);
        n += j.contains("loaded") && j["loaded"] == scene ? 1 : 0;
    }
    return n;
}

// The continue offer runs out 19 s after the death: the pause panel's "Restart", under where the
// offer's control was, does not answer a late click for a second; after that it does (until the
// death card comes over it, half a second later).
TEST(DeathAndLevelEnd, ALateClickOnTheOfferDoesNotRestartTheLevel) {
    const std::string death = R"(ad ready
frames 2
load Level1
wait 2
hurt 1000
frames 2
)";
    TempDir early_dir, late_dir;
    Trace early = sim(early_dir, death + "wait 19.3\nclick RestartButton\nframes 5\n");
    EXPECT_EQ(early.exit_code, 1);
    EXPECT_NE(early.err.find("'RestartButton' did not answer"), std::string::npos) << early.err;
    EXPECT_EQ(loads_of(early, "Level1"), 1) << "not restarted";

    Trace late = sim(late_dir, death + "wait 20.2\nclick RestartButton\nframes 5\n");
    EXPECT_EQ(late.exit_code, 0) << late.err;
    EXPECT_EQ(loads_of(late, "Level1"), 2) << "restarted";
}

// The level-end screen says what the level gave; the last enemy's coins, still out when time
// stops, count as picked up (and are in the profile).
TEST(DeathAndLevelEnd, TheLevelEndScreenShowsCoinsKillsAndTimeAndKeepsTheLastCoins) {
    TempDir dir;
    Trace t = sim(dir, R"(frames 2
load Level1
wait 1
kill all
wait 1.5
inspect Canvas/LevelEndMenu/LevelStatsText
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 1u);
    EXPECT_EQ(component(inspected[0], "Text")["text"],
              "Coins picked up: 30   Enemies killed: 6   Time: 0:01");
    EXPECT_NE(t.out.find(R"("CurrentCoins":30)"), std::string::npos) << "five coins an enemy";
}

// Completing a level grants no coins: only the last kill's coins, which the level's end keeps from
// being taken, are counted; an earlier kill's coins left lying are not.
TEST(DeathAndLevelEnd, CoinsLeftLyingByAnEarlierKillAreNotGivenAtTheLevelsEnd) {
    TempDir dir;
    Trace t = sim(dir, R"(frames 2
load Level1
wait 1
kill Enemy1
wait 3
kill all
wait 1.5
inspect Canvas/LevelEndMenu/LevelStatsText
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 1u);
    EXPECT_EQ(component(inspected[0], "Text")["text"],
              "Coins picked up: 25   Enemies killed: 6   Time: 0:04");
    EXPECT_NE(t.out.find(R"("CurrentCoins":25)"), std::string::npos);
}

// The remote number of spare clips arrives in the main menu; the level loaded after it starts
// with it.
TEST(Pickups, TheRemoteClipsApplyToALevelLoadedAfterTheValueArrived) {
    TempDir dir;
    Trace t = sim(dir, R"(frames 2
remote WeaponInitialClips 7
frames 3
load Level1
wait 0.5
inspect Player
)");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 1u);
    const json& weapons = component(inspected[0], "CharacterMotor")["weapons"];
    int guns = 0;
    for (const json& w : weapons) {
        if (w["isAvailable"] != true || !w.contains("spareClips")) continue;
        ++guns;
        EXPECT_EQ(w["spareClips"], 7) << w.dump();
    }
    EXPECT_GE(guns, 1);
}

TEST(Menus, TheHelpPanelListsTheKeysAndTheTouchControls) {
    TempDir dir;
    Trace t = sim(dir,
                  "frames 2\nload Level1\nframes 2\nclick HelpButton\nframes 30\n"
                  "inspect Canvas/HelpPanel/HelpKeys\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const std::vector<json> inspected = t.inspections();
    ASSERT_EQ(inspected.size(), 1u);
    EXPECT_TRUE(inspected[0]["active"].get<bool>());
    const std::string help = component(inspected[0], "Text")["text"];
    for (const char* named :
         {"W A S D", "R reloads", "G throws", "Escape", "Touch:", "Fire", "spare clips"})
        EXPECT_NE(help.find(named), std::string::npos) << named;
}

}  // namespace
