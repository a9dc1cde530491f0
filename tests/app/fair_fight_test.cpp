// Fair fights through `kivra sim` on small arenas: what the enemies see and hit, what a shot and
// a grenade reach, cover, a hero who stops when play stops, the enemies' tactics and the camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fight_fixture.h"

namespace {

using fight_fixture::fight;
using fight_fixture::health;
using fight_fixture::load_of;
using fight_fixture::Trace;
using nlohmann::json;
using testing_support::TempDir;

// The reference returned points into `inspection`, so it is good only while that JSON lives. The
// lookup is on a const value and adds nothing for a missing key, so the object inspected must
// really have this component; the same goes for `motor` below.
const json& brain(const json& inspection) {
    return inspection["components"]["EnemyBrain"];
}
const json& motor(const json& inspection) {
    return inspection["components"]["CharacterMotor"];
}
// Reads the array in the order x, y, z and narrows each number to float. Two calls on equal JSON
// therefore give exactly equal vectors, which the tests of a stopped hero rely on.
glm::vec3 position(const json& inspection) {
    const json& p = inspection["position"];
    return {p[0].get<float>(), p[1].get<float>(), p[2].get<float>()};
}

// ---- What an enemy sees ------------------------------------------------------------------------

// A rifleman twelve metres ahead, and the hero just behind a low cover in between.
const char* kLowWall =
    "name = Low Wall\n"
    "map:\n"
    "###########\n"
    "#.........#\n"
    "#....r....#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "#...===...#\n"
    "#....P....#\n"
    "#.........#\n"
    "###########\n";

TEST(FairSight, AHeroCrouchedBehindALowCoverIsHiddenAndOneStandingToShootOverItIsSeenAndHit) {
    TempDir dir;
    // Sixty frames make a second here, so the hero has four seconds to settle in cover, then five
    // crouched and five aiming. Each `inspect Player` adds one entry, in script order. `fight`
    // passes a fixed seed, so the enemies' shots fall the same way on each run.
    const Trace t = fight(dir, kLowWall,
                          "load Level1\nframes 2\npress cover\nframes 240\ninspect Player\n"
                          "frames 300\ninspect Player\n"
                          "aim on\nframes 300\ninspect Player\n");
    // A failed run may have printed fewer inspections than the script asks for, so the test ends
    // here, showing the program's error output, before anything is indexed.
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 3u);
    // Being in cover and crouching are separate flags. Both are checked first, because full health
    // later would prove nothing about the cover if the hero had never got behind it.
    EXPECT_EQ(motor(hero[0])["inCover"], true);
    EXPECT_EQ(motor(hero[0])["crouching"], true);
    EXPECT_EQ(health(hero[1]), 100.0) << "five seconds crouched behind the cover";
    EXPECT_EQ(motor(hero[2])["crouching"], false) << "aiming stands the hero up over the cover";
    EXPECT_LT(health(hero[2]), 100.0) << "standing over the cover, the head and chest show";
}

// Three riflemen: Enemy3 25 m from the hero, Enemy1 10 m beyond it (35 m from the hero) and
// Enemy2 far off to the side, further than any of them hears or calls.
const char* kFarCamp =
    "name = Far Camp\n"
    "map:\n"
    "#########################################\n"
    "#.......................................#\n"
    "#....r................................r.#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#....r..................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#.......................................#\n"
    "#....P..................................#\n"
    "#########################################\n";

// Follows the alarm along a chain: the shot reaches Enemy3, and Enemy3 passes it on to Enemy1.
// Enemy2 is the control that shows neither the noise nor the call reaches the whole map. The names
// count the `r` cells in reading order, row by row from the top, so moving a rifleman in the map
// can rename the others.
TEST(FairSight, EnemiesStartUnawareAHeardShotWakesTheNearOnesAndTheyCallTheirNeighbours) {
    TempDir dir;
    // Each enemy is inspected once before the shot and once about half a second after it, so index
    // 0 is the unaware state and index 1 the result. The thirty frames have to cover both steps,
    // hearing and calling.
    const Trace t = fight(dir, kFarCamp,
                          "load Level1\nframes 2\n"
                          "inspect Enemy1\ninspect Enemy2\ninspect Enemy3\n"
                          "look 0 40\nfire on\nframes 1\nfire off\nframes 30\n"
                          "inspect Enemy1\ninspect Enemy2\ninspect Enemy3\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    for (const char* name : {"Enemy1", "Enemy2", "Enemy3"}) {
        SCOPED_TRACE(name);
        const auto e = t.inspections(name);
        ASSERT_EQ(e.size(), 2u);
        // The whole component is compared, not single fields, so a field added to what EnemyBrain
        // reports makes this fail until it is listed here too.
        EXPECT_EQ(brain(e[0]), json::parse(R"({"state": "Idle", "aware": false, "target": null,
                                                "cover": null})"));
    }
    EXPECT_EQ(brain(t.inspections("Enemy3")[1])["aware"], true) << "heard the shot at 25 m";
    EXPECT_EQ(brain(t.inspections("Enemy3")[1])["target"], "Player");
    EXPECT_EQ(brain(t.inspections("Enemy1")[1])["aware"], true) << "told by Enemy3, 10 m away";
    EXPECT_EQ(brain(t.inspections("Enemy2")[1])["aware"], false) << "too far from all of them";
}

// ---- What a shot hits --------------------------------------------------------------------------

// A rifleman ten metres ahead in the open, a second one behind him, and a third shut in.
const char* kFiringRange =
    "name = Firing Range\n"
    "map:\n"
    "###########\n"
    "#....r....#\n"
    "#.........#\n"
    "#....r....#\n"
    "#.........#\n"
    "#.........#\n"
    "#.........#\n"
    "###.......#\n"
    "#r#.P.....#\n"
    "###########\n";

TEST(FairHits, OneShotAtTheDrawnHeadDoesTwiceTheDamageOfOneAtTheBody) {
    struct Case {
        const char* aim;
        double damage;  // of one pistol round (25)
        const char* zone;
    };
    // From 60 health, the head shot must leave 10 and the body shot 35. Neither kills, so the full
    // damage can be read from what is left.
    const Case cases[] = {{"Enemy2/Head", 50.0, "head"}, {"Enemy2", 25.0, "body"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        // A fresh folder for each case: arena, settings and progress all live under it, so the
        // second run starts as the first did.
        TempDir dir;
        // The trigger is held for a single frame so that one round leaves the pistol. A longer
        // hold could fire again and spoil the exact sum below. The forty frames after it give the
        // hit time to show in the health.
        const Trace t = fight(dir, kFiringRange,
                              std::string("load Level1\nframes 2\nlookat ") + c.aim +
                                  "\nfire on\nframes 1\nfire off\nframes 40\ninspect Enemy2\n");
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const auto e = t.inspections("Enemy2");
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(health(e[0]), 60.0 - c.damage);
    }
}

// Checks the body both before and after the kill, since a collider found disabled means something
// only if it was enabled while the enemy lived.
TEST(FairHits, ADeadEnemysCollidersGoAtOnceAndAShotPassesWhereItStood) {
    TempDir dir;
    // Only one frame passes between the kill and the second inspection, so colliders switched off
    // after a delay or at the end of a falling animation would fail this.
    const Trace t = fight(dir, kFiringRange,
                          "load Level1\nframes 2\ninspect Enemy2\nkill Enemy2\nframes 1\n"
                          "inspect Enemy2\ninspect Enemy2/Head\n"
                          "lookat Enemy1\nfire on\nframes 1\nfire off\nframes 40\n"
                          "inspect Enemy1\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto dead = t.inspections("Enemy2");
    ASSERT_EQ(dead.size(), 2u);
    // The centre at 0.9 with a height of 1.8 puts the capsule's ends at 0.9 - 0.9 = 0 and 0.9 +
    // 0.9 = 1.8, so it stands on the enemy's own origin.
    EXPECT_EQ(dead[0]["components"]["CapsuleCollider"],
              json::parse(R"({"enabled": true, "center": [0.0, 0.9, 0.0], "radius": 0.4,
                              "height": 1.8})"));
    EXPECT_EQ(dead[1]["components"]["CapsuleCollider"]["enabled"], false);
    EXPECT_EQ(dead[1]["active"], true) << "the body is still there";
    const auto head = t.inspections("Enemy2/Head");
    ASSERT_EQ(head.size(), 1u);
    // The head has a collider of its own on a child object, so disabling the capsule alone would
    // leave a head hanging in the air that still stops shots.
    EXPECT_EQ(head[0]["components"]["SphereCollider"]["enabled"], false);
    EXPECT_LT(health(t.inspections("Enemy1")[0]), 60.0) << "the shot went through the body";
}

// ---- Cover -------------------------------------------------------------------------------------

TEST(FairCover, TheHerosFigureCrouchesInCoverAndStandsUpToShootOverIt) {
    TempDir dir;
    // The head is read three times, standing, in cover and firing, but the body only once, in
    // cover. The pose has just two frames to change each time, so a slow blend between poses would
    // fail the test.
    const Trace t = fight(dir, kLowWall,
                          "load Level1\nframes 2\ninspect Player/Model1/Head\npress cover\n"
                          "frames 2\ninspect Player/Model1/Head\ninspect Player/Model1/Body\n"
                          "fire on\nframes 2\ninspect Player/Model1/Head\nfire off\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto head = t.inspections("Player/Model1/Head");
    ASSERT_EQ(head.size(), 3u);
    const float standing = position(head[0]).y;
    const float crouched = position(head[1]).y;
    // 0.17 is the head's radius and 1.2 the height of the cover, so the head's middle has to come
    // below 1.03.
    EXPECT_LT(crouched + 0.17f, 1.2f) << "the whole head under the cover's top";
    EXPECT_LT(crouched, standing - 0.4f);
    EXPECT_NEAR(position(head[2]).y, standing, 1e-3f) << "up to shoot";
    EXPECT_LT(position(t.inspections("Player/Model1/Body")[0]).y, 0.5f);
}

// A rifleman to the north, the hero with a low cover just south of him (on his side away from
// the rifleman is none) and another one two cells to his north.
const char* kTwoCovers =
    "name = Two Covers\n"
    "map:\n"
    "###########\n"
    "#....r....#\n"
    "#.........#\n"
    "#...===...#\n"
    "#.........#\n"
    "#....P....#\n"
    "#...===...#\n"
    "#.........#\n"
    "###########\n";

// The first press is made beside the southern cover, which would leave the hero on the rifleman's
// side of it, and must fail. He then walks north to the other cover, which stands between him and
// the rifleman, and the same press must work.
TEST(FairCover, CoverIsTakenOnlyOnTheSideAwayFromTheEnemiesAndAFailedPressSaysWhy) {
    TempDir dir;
    // `move 0 1` walks north, towards the top of the map. The 26 frames are tuned to the hero's
    // walking speed: he starts two cells, 4 m, from the northern cover and must end within reach
    // of it. A change of speed or reach may need a new count.
    const Trace t = fight(dir, kTwoCovers,
                          "load Level1\nframes 60\npress cover\nframes 2\ninspect Player\n"
                          "inspect NoCoverNotice\n"
                          "move 0 1\nframes 26\nmove 0 0\nframes 2\npress cover\nframes 2\n"
                          "inspect Player\nframes 120\ninspect NoCoverNotice\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 2u);
    EXPECT_EQ(motor(hero[0])["inCover"], false) << "the near cover's face looks at the enemy";
    const auto notice = t.inspections("NoCoverNotice");
    // The notice object stays in the scene with an empty text when it has nothing to say, so it
    // can be inspected both times; the second reading comes two seconds after the second press.
    ASSERT_EQ(notice.size(), 2u);
    EXPECT_EQ(notice[0]["components"]["Text"]["text"],
              "No cover here: the enemies are on this side");
    EXPECT_EQ(motor(hero[1])["inCover"], true);
    EXPECT_EQ(motor(hero[1])["cover"], "Cover1");
    EXPECT_EQ(notice[1]["components"]["Text"]["text"], "") << "the notice goes after a moment";
}

// This arena has no `=` cell at all. The exact text matters, as the same notice object also tells
// of a cover on the wrong side, and the player must be able to tell the two apart.
TEST(FairCover, APressWithNoCoverInReachSaysSo) {
    TempDir dir;
    const Trace t = fight(dir, kFiringRange,
                          "load Level1\nframes 2\npress cover\nframes 2\ninspect Player\n"
                          "inspect NoCoverNotice\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(motor(t.inspections("Player")[0])["inCover"], false);
    EXPECT_EQ(t.inspections("NoCoverNotice")[0]["components"]["Text"]["text"], "No cover here");
}

TEST(FairCover, SlidingAlongACoverStopsAtItsEndStillInCover) {
    TempDir dir;
    // kLowWall's cover spans x from -3 to 3; the hero starts behind its middle.
    const Trace t = fight(dir, kLowWall,
                          "load Level1\nframes 2\npress cover\nframes 2\nmove 1 0\nframes 240\n"
                          "inspect Player\nmove -1 0\nframes 30\ninspect Player\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    ASSERT_EQ(hero.size(), 2u);
    EXPECT_EQ(motor(hero[0])["inCover"], true);
    // The cover ends at x = 3 and the hero's radius is 0.4, so his middle may come to 3 + 0.4 =
    // 3.4. Four seconds of holding the stick would carry him well past that if nothing stopped
    // him.
    EXPECT_NEAR(position(hero[0]).x, 3.4f, 0.1f) << "at the end, no further than its radius";
    EXPECT_EQ(motor(hero[1])["inCover"], true);
    EXPECT_LT(position(hero[1]).x, 3.0f) << "and slides back along it";
}

// ---- Grenades ----------------------------------------------------------------------------------

// Enemy2 in the open, Enemy1 four metres from it behind a wall, the hero twelve metres off.
const char* kBlastWall =
    "name = Blast Wall\n"
    "map:\n"
    "#############\n"
    "#...........#\n"
    "#..r#r......#\n"
    "#...#.......#\n"
    "#...........#\n"
    "#...........#\n"
    "#...........#\n"
    "#...........#\n"
    "#.....P.....#\n"
    "#############\n";

// The two enemies stand two cells, 4 m, apart with the wall cell between them. The four seconds
// after the throw leave time for the flight and the explosion.
TEST(FairGrenades, AnExplosionHurtsWhatItReachesAndNothingBehindAWall) {
    TempDir dir;
    const Trace t = fight(dir, kBlastWall,
                          "load Level1\nframes 2\nlookat Enemy2\npress grenade\nframes 240\n"
                          "inspect Enemy1\ninspect Enemy2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_LT(health(t.inspections("Enemy2")[0]), 60.0);
    // Exact equality, since even slight damage leaking through the wall is a failure.
    EXPECT_EQ(health(t.inspections("Enemy1")[0]), 60.0) << "behind the wall";
}

TEST(FairGrenades, NoThrowWithoutAGrenadeAndTheCountNeverBelowZero) {
    TempDir dir;
    std::string script = "load Level1\nframes 2\nlook 0 20\n";
    // Five presses are more than the hero carries. He starts with three, so the count goes 3, 2,
    // 1, 0 and the last two presses find nothing to throw.
    for (int i = 0; i < 5; ++i) script += "press grenade\nframes 2\n";
    script += "inspect Player\n";
    const Trace t = fight(dir, kFiringRange, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(motor(t.inspections("Player")[0])["grenadeAmount"], 0);
}

// Two riflemen beyond a long low cover, the hero behind it.
const char* kCamp =
    "name = Camp\n"
    "map:\n"
    "###############\n"
    "#.............#\n"
    "#.............#\n"
    "#....r...r....#\n"
    "#.............#\n"
    "#.............#\n"
    "#.............#\n"
    "#.............#\n"
    "#....=====....#\n"
    "#......P......#\n"
    "#.............#\n"
    "###############\n";

TEST(FairGrenades, EnemiesThrowAGrenadeWithAWarningAtAHeroWhoStaysBehindOneCover) {
    TempDir dir;
    // The riflemen hear a shot, and the hero takes cover and stays.
    std::string script =
        "load Level1\nframes 2\nlook 0 30\nfire on\nframes 1\nfire off\n"
        "look 0 0\npress cover\nframes 2\ninspect Player\n";
    // Forty samples, fifteen frames apart, cover ten seconds. A grenade is in the air only
    // briefly, so inspecting just at the end would likely miss both it and its warning.
    for (int i = 0; i < 40; ++i)
        script += "frames 15\ninspect Enemy1\ninspect Enemy2\ninspect Battlefield\n";
    const Trace t = fight(dir, kCamp, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    // One reading of the hero's place serves for all the samples, because the script gives him no
    // order to move after he takes cover.
    const glm::vec3 hero = position(t.inspections("Player")[0]);
    EXPECT_EQ(motor(t.inspections("Player")[0])["inCover"], true);
    // While it flies, its landing place is marked on the ground beside the hero.
    int marked = 0;
    for (const json& field : t.inspections("Battlefield")) {
        const json& f = field["components"]["Battlefield"];
        // The warning must come and go with the grenade: with none in flight there may be no mark
        // left on the ground.
        if (f["enemyGrenade"].is_null()) {
            EXPECT_TRUE(f["warning"].is_null());
            continue;
        }
        ++marked;
        const glm::vec3 at{f["warning"][0].get<float>(), f["warning"][1].get<float>(),
                           f["warning"][2].get<float>()};
        // Height is set to zero on both sides, so only the distance over the ground counts, not
        // how high the mark or the hero's origin lies.
        EXPECT_LT(glm::distance(glm::vec3(at.x, 0, at.z), glm::vec3(hero.x, 0, hero.z)), 1.0f);
    }
    // Without this the loop would pass when no grenade was ever seen, since its distance check
    // would never have run.
    EXPECT_GT(marked, 0);
    const auto e1 = t.inspections("Enemy1");
    const auto e2 = t.inspections("Enemy2");
    ASSERT_EQ(e1.size(), 40u);
    int thrown = 0;
    for (std::size_t i = 0; i < e1.size(); ++i) {
        // The pair starts with 2 grenades in all, so what is missing from that sum has been
        // thrown: with 1 and 0 left, 2 - 1 - 0 = 1. The largest value over the samples is kept.
        thrown = std::max(thrown, 2 - motor(e1[i])["grenadeAmount"].get<int>() -
                                      motor(e2[i])["grenadeAmount"].get<int>());
    }
    EXPECT_GE(thrown, 1);
}

// ---- Fair openings -----------------------------------------------------------------------------

TEST(FairOpening, AMapWhoseHeroStartsInSightLoadsWithOneWarningNamingTheEnemysLineAndColumn) {
    TempDir dir;
    // The firing range's Enemy1 stands in the open 14 m ahead of the hero: row 1 of the map
    // (the file's line 4), column 6.
    const Trace t = fight(dir, kFiringRange, "load Level1\nframes 2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    std::vector<std::string> warnings;
    for (const json& l : t.lines)
        if (l.contains("log") && l["log"] == "warning") warnings.push_back(l["text"]);
    ASSERT_EQ(warnings.size(), 1u) << t.out;
    EXPECT_NE(warnings[0].find("level1.txt:4:6: Enemy1 (rifleman) can see the hero"), std::string::npos)
        << warnings[0];
    EXPECT_TRUE(std::any_of(t.lines.begin(), t.lines.end(), [](const json& l) {
        return l.contains("loaded") && l["loaded"] == "Level1";
    })) << "and the level is played all the same";
}

// A new player who stands still at the start of a shipped level, while his health bar fills
// and the tutorial speaks, is neither seen nor shot for 10 s.
TEST(FairOpening, AHeroWhoStandsStillAtEachShippedLevelsStartIsUnhurtFor10Seconds) {
    for (int level = 1; level <= 5; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        TempDir dir;
        const Trace t = sim_fixture::sim(
            dir, "load Level" + std::to_string(level) + "\nwait 10\ninspect Player\n" +
                     "inspect Enemy1\n");
        ASSERT_EQ(t.exit_code, 0) << t.err;
        EXPECT_EQ(health(t.inspections("Player").at(0)), 100.0);
        EXPECT_EQ(brain(t.inspections("Enemy1").at(0))["aware"], false);
    }
}

// ---- A hero who stops when play stops ----------------------------------------------------------

TEST(FairStop, WhileThePausePanelIsUpTheHerosControlsChangeNothing) {
    TempDir dir;
    // Each press gets a frame of its own, so that each would have had its chance to act. The move
    // and the trigger are never released, so they are still held when the second inspection is
    // made.
    const Trace t = fight(dir, kFiringRange,
                          "load Level1\nframes 60\npress next-weapon\nframes 2\n"
                          "inspect Player\ninspect Player/Model1/Pistol\n"
                          "click PauseButton\nframes 2\n"
                          "press grenade\nframes 1\npress reload\nframes 1\n"
                          "press prev-weapon\nframes 1\nmove 0 1\nfire on\nframes 60\n"
                          "inspect Player\ninspect Player/Model1/Pistol\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto hero = t.inspections("Player");
    const auto pistol = t.inspections("Player/Model1/Pistol");
    ASSERT_EQ(hero.size(), 2u);
    ASSERT_EQ(pistol.size(), 2u);
    EXPECT_EQ(motor(hero[1])["grenadeAmount"], motor(hero[0])["grenadeAmount"]);
    EXPECT_EQ(motor(hero[1])["currentWeapon"], motor(hero[0])["currentWeapon"]);
    EXPECT_EQ(load_of(pistol[1]), load_of(pistol[0]));
    // The load alone would not show a reload that had begun but not finished, so the flag is
    // checked as well.
    EXPECT_EQ(pistol[1]["components"]["Gun"]["isReloading"], false);
    EXPECT_EQ(position(hero[1]), position(hero[0]));
    // What is held shows at rest.
    const json& controls = hero[1]["components"]["HeroControls"];
    // The stick is still pushed forward and the trigger still down at this point, so zeros here
    // mean the input is held back before it reaches the hero, not merely that he fails to move.
    EXPECT_EQ(controls["move"], json::parse("[0.0, 0.0]"));
    EXPECT_EQ(controls["fire"], false);
    EXPECT_EQ(controls["aim"], false);
}

// Four ways for play to end, checked with the same input afterwards. In the last one the hero is
// alive and the level has been won, so the rule cannot rest on his health alone.
TEST(FairStop, ADeadHeroNeitherWalksNorFiresNorThrows) {
    struct Case {
        const char* how;
        const char* script;  // up to the hero's end
    };
    const Case cases[] = {
        {"no video: dead at once", "ad notready\nhurt 1000\nframes 2\n"},
        {"the continue offer is up", "ad ready\nhurt 1000\nframes 2\n"},
        {"the continue offer ran out", "ad ready\nhurt 1000\nframes 2\nwait 12\n"},
        {"the level is over", "kill all\nwait 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TempDir dir;
        // The first inspection comes after the hero's end, not before it, so the comparison covers
        // only what the later input does and not what happened on the way there.
        const Trace t = fight(dir, kFiringRange,
                              std::string("load Level1\nframes 60\n") + c.script +
                                  "inspect Player\ninspect Player/Model1/Pistol\n"
                                  "move 0 1\nfire on\npress grenade\nframes 60\n"
                                  "inspect Player\ninspect Player/Model1/Pistol\n");
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const auto hero = t.inspections("Player");
        const auto pistol = t.inspections("Player/Model1/Pistol");
        ASSERT_EQ(hero.size(), 2u);
        EXPECT_EQ(position(hero[1]), position(hero[0]));
        EXPECT_EQ(load_of(pistol[1]), load_of(pistol[0]));
        EXPECT_EQ(motor(hero[1])["grenadeAmount"], motor(hero[0])["grenadeAmount"]);
    }
}

// ---- Enemies worth fighting --------------------------------------------------------------------

TEST(FairTactics, AHeroWhoCampsBehindOneCoverIsFlankedWithinHalfAMinute) {
    TempDir dir;
    std::string script =
        "load Level1\nframes 2\nlook 0 30\nfire on\nframes 1\nfire off\n"
        "look 0 0\npress cover\nframes 2\n";
    // One sample a second for thirty seconds, the half minute the test's name promises.
    for (int i = 0; i < 30; ++i)
        script += "frames 60\ninspect Enemy1\ninspect Enemy2\ninspect Player\n";
    const Trace t = fight(dir, kCamp, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto e1 = t.inspections("Enemy1");
    const auto e2 = t.inspections("Enemy2");
    const auto hero = t.inspections("Player");
    ASSERT_EQ(e1.size(), 30u);
    int flanking = 0, both = 0;
    for (std::size_t i = 0; i < e1.size(); ++i) {
        const bool f1 = brain(e1[i])["state"] == "Flanking";
        const bool f2 = brain(e2[i])["state"] == "Flanking";
        // `||` binds tighter than `?:`, so this adds one for a second in which either enemy
        // flanks. With Enemy1 flanking alone, `flanking` goes up by 1 and `both` stays as it is.
        flanking += f1 || f2 ? 1 : 0;
        both += f1 && f2 ? 1 : 0;
        // Stops at the first second the hero is out of cover, because being hit or flanked after
        // that would say nothing about camping.
        ASSERT_EQ(motor(hero[i])["inCover"], true) << "second " << i + 1;
    }
    EXPECT_GT(flanking, 0) << "one goes round the cover";
    EXPECT_EQ(both, 0) << "the other keeps the hero pinned";
    EXPECT_LT(health(hero.back()), 100.0) << "from the flank the cover no longer hides him";
}

TEST(FairTactics, AnEnemyKeepsItsCoverWhileNoOtherIsClearlyBetter) {
    TempDir dir;
    std::string script = "load Level1\nframes 2\nlook 0 30\nfire on\nframes 1\nfire off\n";
    for (int i = 0; i < 6; ++i) script += "frames 300\ninspect Enemy1\n";
    const Trace t = fight(dir, kCamp, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto e = t.inspections("Enemy1");
    ASSERT_EQ(e.size(), 6u);
    // The first sample, at five seconds, is passed over to give the enemy time to choose. The
    // cover held at ten seconds is the one the later four samples must repeat.
    const json first = brain(e[1])["cover"];
    // An enemy that never took cover would report null each time, and null equals null, so the
    // loop below would pass without testing anything.
    ASSERT_FALSE(first.is_null());
    for (std::size_t i = 2; i < e.size(); ++i) EXPECT_EQ(brain(e[i])["cover"], first) << i;
}

TEST(FairTactics, FireKicksTheViewAndItSettles) {
    TempDir dir;
    std::string script = "load Level1\nframes 2\nlook 0 10\nfire on\n";
    // The trigger stays down for the whole loop, sixty frames in all. Sampling every five frames
    // catches the kick near its peak, as it may already be sinking between two shots.
    for (int i = 0; i < 12; ++i) script += "frames 5\ninspect Main Camera\n";
    script += "fire off\nframes 60\ninspect Main Camera\n";
    const Trace t = fight(dir, kFiringRange, script);
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto cam = t.inspections("Main Camera");
    ASSERT_EQ(cam.size(), 13u);
    double most = 0.0;
    // Leaves out the last entry, which is taken a second after the trigger is released and is
    // checked on its own below.
    for (std::size_t i = 0; i + 1 < cam.size(); ++i)
        most =
            std::max(most, cam[i]["components"]["ThirdPersonCamera"]["recoilKick"].get<double>());
    EXPECT_GT(most, 1.0) << "degrees up while firing";
    // Exactly zero, not nearly: the kick has to end at rest, so a decay that only creeps towards
    // zero would fail.
    EXPECT_EQ(cam.back()["components"]["ThirdPersonCamera"]["recoilKick"].get<double>(), 0.0);
}

// ---- The camera --------------------------------------------------------------------------------

// The hero walks up against the wall on his right.
const char* kCorner =
    "name = Corner\n"
    "map:\n"
    "#########\n"
    "#.......#\n"
    "#.....r.#\n"
    "#.......#\n"
    "#.......#\n"
    "#......P#\n"
    "#########\n";

TEST(FairCamera, AgainstAWallTheCameraStaysInTheLevelAndTheViewPassesBesideTheHead) {
    TempDir dir;
    const Trace t = fight(dir, kCorner,
                          "load Level1\nframes 2\nmove 1 0\nframes 60\nmove 0 0\nframes 2\n"
                          "inspect Player\ninspect Player/Model1/Head\ninspect Main Camera\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const glm::vec3 hero = position(t.inspections("Player")[0]);
    const glm::vec3 head = position(t.inspections("Player/Model1/Head")[0]);
    const json cam = t.inspections("Main Camera").at(0);
    const glm::vec3 at = position(cam);
    // The map is 9 cells of 2 m, so the east wall's inner face is at x = 7.
    const float wall = 7.0f;
    // The hero starts in the middle of his cell at x = 6, so passing 6.5 shows that he really
    // walked to the wall.
    EXPECT_GT(hero.x, wall - 0.5f) << "up against the wall";
    EXPECT_LT(at.x, wall - 0.2f) << "the camera is inside the level";
    // The view's line passes the head's middle by more than the head's size.
    const float yaw = glm::radians(cam["components"]["ThirdPersonCamera"]["yaw"].get<float>());
    const float pitch = glm::radians(cam["components"]["ThirdPersonCamera"]["pitch"].get<float>());
    // The camera reports degrees, turned to radians above. Zero yaw and pitch give (0, 0, 1), and
    // a positive pitch looks up. The vector has length one, which the projection below needs.
    const glm::vec3 forward{std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                            std::cos(yaw) * std::cos(pitch)};
    const glm::vec3 to_head = head - at;
    // Takes away the part of `to_head` that lies along the view, leaving the sideways distance
    // from the line to the head's middle. With `to_head` (0.5, 0, 2) and `forward` (0, 0, 1) the
    // dot product is 2 and the rest is (0.5, 0, 0), so 0.5.
    const float off_line = glm::length(to_head - forward * glm::dot(to_head, forward));
    // The head's radius of 0.17 and a margin of 0.15 make 0.32, so the middle of the screen stays
    // clear of the head with room to spare.
    EXPECT_GT(off_line, 0.17f + 0.15f);
}

// Riflemen in the open at every range and on both sides of the hero: near at the left and the
// right, across the middle, and at the back wall.
const char* kOpenRange =
    "name = Open Range\n"
    "map:\n"
    "#############\n"
    "#.....r.....#\n"
    "#...........#\n"
    "#...........#\n"
    "#.r.........#\n"
    "#...........#\n"
    "#.........r.#\n"
    "#...........#\n"
    "#....r.r....#\n"
    "#.....P.....#\n"
    "#...........#\n"
    "#############\n";

// The camera looks from well right of the hero's hand, so the shot and the view take different
// lines; they meet at what the crosshair shows: one pistol round aimed at a head, near or far,
// left or right, strikes that head (twice the body's damage) and no one else.
TEST(FairCamera, OneRoundAimedAtAHeadNearOrFarStrikesThatHeadAndNoOneElse) {
    const std::vector<std::string> enemies = {"Enemy1", "Enemy2", "Enemy3", "Enemy4", "Enemy5"};
    for (const std::string& aimed : enemies) {
        SCOPED_TRACE(aimed);
        TempDir dir;
        std::string script = "load Level1\nframes 2\nlookat " + aimed +
                             "/Head\nfire on\nframes 1\nfire off\nframes 40\n";
        for (const std::string& e : enemies) script += "inspect " + e + "\n";
        const Trace t = fight(dir, kOpenRange, script);
        ASSERT_EQ(t.exit_code, 0) << t.err;
        for (const std::string& e : enemies) {
            const auto seen = t.inspections(e);
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(health(seen[0]), e == aimed ? 60.0 - 50.0 : 60.0) << e;
        }
    }
}

}  // namespace
