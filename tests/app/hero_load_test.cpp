// The hero bought in the menu, as a level loads it, seen through `kivra prefs` and `kivra sim`.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::run_process;
using testing_support::TempDir;

// Checks what a level gives the hero by running the game binary as separate processes that share
// one temporary data folder. A first short `sim` run creates the profile, `prefs_set` then edits
// it, and a later `sim` run loads the level from it, so the edits must come between the two runs.
// `sim` writes the script to a file and parses each line of output as one JSON object; `SimRun`
// then picks the inspections of an object by name, or the profile from the last line.
struct SimRun {
    int exit_code;
    std::string err;
    std::vector<json> lines;

    // The inspections of one object, in order.
    std::vector<json> seen(const std::string& name) const {
        std::vector<json> out;
        for (const json& l : lines)
            if (l.contains("inspect") && l["inspect"] == name) out.push_back(l);
        return out;
    }
    // Needs at least one parsed line, the last of which carries the profile; check the exit code
    // before calling it.
    const json& profile() const { return lines.back()["profile"]; }
};

SimRun sim(const TempDir& dir, const std::string& script) {
    const std::string file = dir.path() + "/script.sim";
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before the process starts.
    std::ofstream(file) << script;
    auto r = run_process(KIVRA_BINARY, {"sim", file, "--data-dir", dir.path() + "/data"});
    SimRun run{r.exit_code, r.err, {}};
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) run.lines.push_back(json::parse(line));
    return run;
}

// A failed assertion leaves only this helper, and the calling test goes on.
void prefs_set(const TempDir& dir, const std::string& name, const std::string& value) {
    auto r = run_process(KIVRA_BINARY,
                         {"prefs", "set", name, value, "--data-dir", dir.path() + "/data"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(HeroLoad, TheRifleHeroAtItsTopUpgradeHoldsTheGatlingAndARemoteValueResetsItsClips) {
    TempDir dir;
    ASSERT_EQ(sim(dir, "frames 1\n").exit_code, 0);  // a first start makes the profile
    prefs_set(dir, "UnlockedCharacterModelModel3", "1");
    prefs_set(dir, "UnlockedCharacterUpgradeModel3", "3");
    // The index counts from zero: 2 is the hero whose entries are named Model3, and its guns are
    // inspected under Player/Model3 below.
    prefs_set(dir, "SelectedCharacterModel", "2");

    // Player is inspected before the remote value is sent, so the clips in its weapon list are
    // still the starting ones; the guns are inspected a frame after it.
    const SimRun run = sim(dir,
                           "load Level1\nframes 1\nwait 2\ninspect Player\n"
                           "remote WeaponInitialClips 5\nframes 1\n"
                           "inspect Player/Model3/Gatling\ninspect Player/Model3/Rifle\n"
                           "inspect HeroNameLabel\ninspect Player/Model1\n");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // A copy, because `seen` returns a temporary vector; `motor` then refers into this copy.
    const json hero = run.seen("Player").at(0)["components"];
    const json& motor = hero["CharacterMotor"];
    EXPECT_EQ(motor["currentWeapon"], 4);
    EXPECT_EQ(motor["grenadeAmount"], 6);
    const bool available[] = {true, true, false, true};
    const char* const names[] = {"Pistol", "Rifle", "Shotgun", "Gatling"};
    // Stops the test here if the list is shorter, since the loop indexes four weapons.
    ASSERT_EQ(motor["weapons"].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(motor["weapons"][i]["name"], names[i]);
        EXPECT_EQ(motor["weapons"][i]["isAvailable"], available[i]);
        EXPECT_EQ(motor["weapons"][i]["spareClips"], 2 + 2);  // its upgrade at level 1
    }
    EXPECT_EQ(hero["CharacterHealth"]["health"], 100.0);
    EXPECT_EQ(hero["CharacterHealth"]["maxHealth"], 100.0);
    // These 2 saved clips are the second term of 2 + 2 above and of 5 + 2 = 7 for the Gatling
    // below.
    EXPECT_EQ(hero["LoadHero"]["savedAmmoUpgrade"], 2);
    EXPECT_EQ(hero["CharacterName"]["name"], "Star");
    EXPECT_EQ(run.seen("HeroNameLabel").at(0)["components"]["Text"]["text"], "Star");
    EXPECT_EQ(run.seen("Player/Model1").at(0)["active"], false);

    // The remote value plus the saved clips on the gun in hand; the one switched off keeps its.
    EXPECT_EQ(run.seen("Player/Model3/Gatling").at(0)["components"]["Gun"]["spareClips"], 7);
    EXPECT_EQ(run.seen("Player/Model3/Rifle").at(0)["components"]["Gun"]["spareClips"], 4);
}

TEST(HeroLoad, AnAmmunitionBoostIsUsedOnceAndTheProfileReadsZeroAfterIt) {
    TempDir dir;
    ASSERT_EQ(sim(dir, "frames 1\n").exit_code, 0);
    // The boost adds to the 2 clips the pistol starts with: 2 + 3 = 5 in the first run.
    prefs_set(dir, "Ammo", "3");
    const std::string script = "load Level1\nframes 1\ninspect Player/Model1/Pistol\n";
    const SimRun first = sim(dir, script);
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.seen("Player/Model1/Pistol").at(0)["components"]["Gun"]["spareClips"], 5);
    EXPECT_EQ(first.profile()["Ammo"], 0);

    // The same script on the same data folder: with the boost spent, the pistol is back to 2.
    const SimRun again = sim(dir, script);
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(again.seen("Player/Model1/Pistol").at(0)["components"]["Gun"]["spareClips"], 2);
}

}  // namespace
