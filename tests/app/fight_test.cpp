// Fights driven through `kivra sim` the way a player drives them: no `kill`, only the hero's
// controls, on small arenas written as level files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fight_fixture.h"
#include "support/process.h"

namespace {

namespace fs = std::filesystem;
using fight_fixture::fight;
using fight_fixture::health;
using fight_fixture::load_of;
using fight_fixture::Trace;
using nlohmann::json;
using testing_support::TempDir;

// A rifleman in the open, fourteen metres ahead of the hero, and a second one shut in a room of
// walls (so that the level does not end with the first one).
const char* kOpenField =
    "name = Open Field\n"
    "map:\n"
    "###########\n"
    "#.........#\n"
    "#....r....#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "###.......#\n"
    "#r#.......#\n"
    "###.P.....#\n"
    "###########\n";

TEST(Fight, RealShotsKillAnEnemyOneRoundEachAndAReloadRefillsFromASpareClip) {
    TempDir dir;
    const std::string script =
        "load Level1\n"
        "frames 2\n"
        "lookat Enemy1\n"
        "inspect Player/Model1/Pistol\n"
        "fire on\n"
        "frames 1\n"
        "fire off\n"
        "frames 1\n"
        "inspect Player/Model1/Pistol\n"
        "inspect Enemy1\n"
        "lookat Enemy1\n"
        "fire on\n"
        "frames 90\n"
        "fire off\n"
        "inspect Player/Model1/Pistol\n"
        "inspect Enemy1\n"
        "press reload\n"
        "wait 1.5\n"
        "inspect Player/Model1/Pistol\n";
    const Trace t = fight(dir, kOpenField, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto pistol = t.inspections("Player/Model1/Pistol");
    const auto enemy = t.inspections("Enemy1");
    ASSERT_EQ(pistol.size(), 4u);
    ASSERT_EQ(enemy.size(), 2u);
    EXPECT_EQ(load_of(pistol[1]), load_of(pistol[0]) - 1) << "one round a shot";
    EXPECT_LT(health(enemy[0]), 60.0) << "the first shot hit";
    EXPECT_EQ(t.events("EnemyKilled"), 1);
    EXPECT_EQ(enemy[1]["components"]["EnemyCharacter"]["alive"], false);
    EXPECT_EQ(enemy[1]["components"]["CharacterHealth"]["dead"], true);
    // Every shot took one round; a reload filled the clip from a spare one.
    const int fired = load_of(pistol[1]) - load_of(pistol[2]);
    EXPECT_GE(fired, 1);
    EXPECT_EQ(load_of(pistol[3]), pistol[3]["components"]["Gun"]["clipSize"].get<int>());
    EXPECT_EQ(pistol[3]["components"]["Gun"]["spareClips"].get<int>(),
              pistol[0]["components"]["Gun"]["spareClips"].get<int>() - 1);

    // The same script with the same seed gives the same trace, byte for byte.
    const Trace again = fight(dir, kOpenField, script, "again");
    EXPECT_EQ(again.out, t.out);
}

TEST(Fight, AnEnemyThatSeesTheHeroShootsAndHurtsIt) {
    TempDir dir;
    const Trace t = fight(dir, kOpenField,
                          "load Level1\nframes 2\ninspect Player\nframes 300\ninspect Player\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 2u);
    // The hero's health fills up to its maximum as the level starts; five seconds later, what is
    // missing of it is the enemy's work.
    EXPECT_EQ(hero[0]["components"]["CharacterHealth"]["maxHealth"], 100.0);
    EXPECT_LT(health(hero[1]), 100.0);
}

// The shipped first level: its riflemen notice a hero standing in the open and hurt him.
// A new player who stands still at the start of the first level (while the tutorial shows its
// first step) is not shot at: the riflemen have not noticed him. Walking up to them in the open,
// he is noticed and hurt.
TEST(Fight, OnTheShippedFirstLevelAHeroStandingStillIsUnhurtAndOneWalkingUpIsShot) {
    TempDir dir;
    const std::string file = dir.path() + "/script.sim";
    // Out of the start room (back, left round its wall, up and right to before its door), then
    // up the yard.
    std::ofstream(file) << "load Level1\nframes 900\ninspect Player\n"
                           "move 0 -1\nframes 27\nmove -1 0\nframes 107\nmove 0 1\nframes 133\n"
                           "move 1 0\nframes 107\n"
                           "move 0 1\nframes 100\nmove 0 0\nframes 400\ninspect Player\n";
    auto r = testing_support::run_process(
        KIVRA_BINARY, {"sim", file, "--data-dir", dir.path() + "/data", "--seed", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::vector<json> hero;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const json l = json::parse(line);
        if (l.contains("inspect")) hero.push_back(l);
    }
    ASSERT_EQ(hero.size(), 2u);
    EXPECT_EQ(health(hero[0]), 100.0) << "15 s of standing still at the start";
    EXPECT_LT(health(hero[1]), 100.0) << "walked up to the riflemen in the open";
}

TEST(Fight, AnEnemyBehindAWallNeitherSeesNorHitsTheHero) {
    TempDir dir;
    const char* walled =
        "name = Behind The Wall\n"
        "map:\n"
        "###########\n"
        "#....r....#\n"
        "#.........#\n"
        "#.#######.#\n"
        "#.#######.#\n"
        "#.........#\n"
        "#....P....#\n"
        "#.........#\n"
        "###########\n";
    // Ten seconds in the enemy's range, with only the wall between them.
    const Trace t = fight(dir, walled, "load Level1\nframes 600\ninspect Player\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(health(hero[0]), 100.0);
}

TEST(Fight, AThrownGrenadeTakesOneAndHurtsTheEnemiesNearIt) {
    TempDir dir;
    const char* pair =
        "name = Grenade Range\n"
        "map:\n"
        "#############\n"
        "#...........#\n"
        "#...........#\n"
        "#.....rr....#\n"
        "#...........#\n"
        "#...........#\n"
        "#...........#\n"
        "#.....P.....#\n"
        "#...........#\n"
        "#############\n";
    const Trace t = fight(dir, pair,
                          "load Level1\nframes 2\nlookat Enemy1\npress grenade\nframes 1\n"
                          "inspect Player\nframes 240\ninspect Enemy1\ninspect Enemy2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 1u);
    EXPECT_EQ(hero[0]["components"]["CharacterMotor"]["grenadeAmount"], 2);
    EXPECT_LT(health(t.inspections("Enemy1")[0]), 60.0);
    EXPECT_LT(health(t.inspections("Enemy2")[0]), 60.0);
}

}  // namespace
