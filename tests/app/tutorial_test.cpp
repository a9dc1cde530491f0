// The tutorial on a small arena through `kivra sim`, step by step as a new player meets it, and
// on a profile that has seen it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "scenes/level_map.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::run_process;
using testing_support::TempDir;

// The hero in a yard, and two riflemen shut in cells of their own: nobody shoots, and a kill
// leaves one enemy, so the level goes on. The yard reaches far behind the hero, so that no wall
// holds the camera back when the hero walks.
const char* kYard =
    "name = Yard\n"
    "map:\n"
    "###########\n"
    "#r#.....#r#\n"
    "###.....###\n"
    "#.........#\n"
    "#....P....#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "###########\n";

struct Outcome {
    int exit_code;
    std::string err;
    std::vector<json> seen;  // the inspections, in order
    json profile;
};

// Runs `script` with level 1 replaced by the yard, in the data folder `data` of `dir`.
Outcome run(const TempDir& dir, const std::string& script, const std::string& data) {
    const fs::path levels = dir / "levels";
    if (!fs::exists(levels)) {
        fs::create_directories(levels);
        for (int n = 2; n <= 5; ++n) {
            const std::string name = "level" + std::to_string(n) + ".txt";
            fs::copy_file(kivra::scenes::level_file(n), levels / name);
        }
        std::ofstream(levels / "level1.txt") << kYard;
    }
    std::ofstream(dir / "script.sim") << script;
    auto r = run_process(
        KIVRA_BINARY, {"sim", (dir / "script.sim").string(), "--data-dir", (dir / data).string()},
        {"KIVRA_LEVELS_DIR=" + levels.string()});
    Outcome out{r.exit_code, r.err, {}, json::object()};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        json l = json::parse(line);
        if (l.contains("inspect")) out.seen.push_back(l);
        if (l.contains("profile")) out.profile = l["profile"];
    }
    return out;
}

bool help_stored(const Outcome& r) {
    return r.profile.contains("HelpShown") && r.profile["HelpShown"] == 1;
}

// Up to the last step: aim (a turn below the threshold does not count), praise, fire, a kill,
// praise, move.
const char* kUpToTheMove =
    "load Level1\n"
    "frames 2\n"
    "wait 0.9\n"
    "inspect DynamicAimZone\n"  // 0: not yet
    "wait 0.2\n"
    "inspect DynamicAimZone\n"  // 1: a second after the first frame
    "inspect GrenadeButton\n"   // 2: held back
    "look 0.1 0\n"              // a turn too small to count (the hero starts at yaw 0, pitch 0)
    "wait 2.5\n"
    "inspect SweetMessage1\n"   // 3
    "inspect DynamicAimZone\n"  // 4
    "look 5 0\n"
    "wait 1.2\n"
    "inspect SweetMessage1\n"    // 5: a second after the turn
    "inspect DynamicFireZone\n"  // 6: not yet
    "wait 1\n"
    "inspect DynamicAimZone\n"   // 7
    "inspect DynamicFireZone\n"  // 8
    "wait 2\n"
    "inspect SweetMessage2\n"  // 9: no kill yet
    "kill Enemy1\n"
    "wait 0.3\n"
    "inspect SweetMessage2\n"    // 10
    "inspect DynamicMoveZone\n"  // 11: not yet
    "wait 1\n"
    "inspect DynamicFireZone\n"  // 12
    "inspect DynamicMoveZone\n"  // 13
    "wait 2\n"
    "inspect SweetMessage3\n"   // 14: the camera has not moved
    "inspect GrenadeButton\n";  // 15: shown since the shooting step

TEST(Tutorial, ANewPlayerIsWalkedThroughAimingShootingAndMovingInThatOrder) {
    TempDir dir;
    // Stopped before the last step: the help is not stored.
    const Outcome before = run(dir, kUpToTheMove, "before");
    ASSERT_EQ(before.exit_code, 0) << before.err;
    EXPECT_FALSE(help_stored(before)) << before.profile;

    const Outcome r = run(dir,
                          std::string(kUpToTheMove) +
                              "move 0 1\nwait 0.3\nmove 0 0\n"
                              "inspect SweetMessage3\n"    // 16
                              "inspect DynamicMoveZone\n"  // 17
                              "inspect GrenadeButton\n"    // 18
                              "wait 3.1\n"
                              "inspect SweetMessage3\n",  // 19: gone after 3 s
                          "data");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.seen.size(), 20u);
    const bool expected[] = {false, true,  false, false, true,  true, false, false, true, false,
                             true,  false, false, true,  false, true, true,  false, true, false};
    for (std::size_t i = 0; i < r.seen.size(); ++i)
        EXPECT_EQ(r.seen[i]["active"], expected[i]) << i << ": " << r.seen[i];
    EXPECT_TRUE(help_stored(r)) << r.profile;
}

TEST(Tutorial, WithTheHelpSeenNoZoneShowsAndTheSwitchControlsFollowTheWeapons) {
    TempDir dir;
    const std::string data = (dir / "data").string();
    ASSERT_EQ(
        run_process(KIVRA_BINARY, {"--headless", "--frames", "2", "--data-dir", data}).exit_code,
        0);
    ASSERT_EQ(
        run_process(KIVRA_BINARY, {"prefs", "set", "HelpShown", "1", "--data-dir", data}).exit_code,
        0);
    std::string script = "load Level1\nframes 2\nwait 1.5\nlook 30 8\nwait 1.5\n";
    const char* names[] = {"DynamicAimZone", "DynamicFireZone",  "DynamicMoveZone", "SweetMessage1",
                           "SwitchWeaponUp", "SwitchWeaponDown", "GrenadeButton",   "Player"};
    for (const char* n : names) script += std::string("inspect ") + n + "\n";
    const Outcome r = run(dir, script, "data");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.seen.size(), 8u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r.seen[i]["active"], false) << names[i];
    EXPECT_EQ(r.seen[6]["active"], true) << "the grenade control is not held back";
    // One weapon of the hero's is available: no switch controls.
    int available = 0;
    for (const json& w : r.seen[7]["components"]["CharacterMotor"]["weapons"])
        available += w["isAvailable"] == true ? 1 : 0;
    EXPECT_EQ(available, 1);
}

}  // namespace
