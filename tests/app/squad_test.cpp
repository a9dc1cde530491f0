// Enemies that fight as a squad, through `kivra sim` on small arenas: one enemy a cover point,
// kept apart, never frozen, choosing again when a point cannot be had.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fight_fixture.h"

namespace {

using fight_fixture::fight;
using fight_fixture::Trace;
using nlohmann::json;
using testing_support::TempDir;

const json& brain(const json& inspection) {
    return inspection["components"]["EnemyBrain"];
}
glm::vec3 flat_position(const json& inspection) {
    const json& p = inspection["position"];
    return {p[0].get<float>(), 0.0f, p[2].get<float>()};
}

// The yard of three riflemen as it was when they clumped: a hero who shoots once and crouches
// south of the low wall at the lower left (Cover4) drew all three to a stop beside him.
const char* kOldYard =
    "name = The Old Yard\n"
    "map:\n"
    "########################\n"
    "#......................#\n"
    "#......r.........r.....#\n"
    "#.....===.......===....#\n"
    "#......................#\n"
    "#..........r...........#\n"
    "#.........====.........#\n"
    "#..........c...........#\n"
    "#...##............##...#\n"
    "#...##............##...#\n"
    "#...h..................#\n"
    "#.....===......===.....#\n"
    "#.....c.........a......#\n"
    "#......................#\n"
    "#..........P...........#\n"
    "#......................#\n"
    "########################\n";

TEST(Squad, RiflemenAroundACampingHeroNeitherClumpNorFreeze) {
    // One shot in the air, then to the south side of Cover4 (8 m left, 4 m up) and into cover;
    // then he waits there for 30 s, or until the riflemen have got him (from the flank).
    std::string script =
        "load Level1\nframes 2\nlook 0 10\nfire on\nframes 1\nfire off\nlook 0 0\n"
        "move -1 0\nframes 107\nmove 0 1\nframes 53\nmove 0 0\npress cover\nframes 2\n"
        "inspect Player\nwait 10\n";
    const char* names[] = {"Enemy1", "Enemy2", "Enemy3"};
    constexpr int kSamples = 40;  // every half second from 10 s to 30 s
    for (int i = 0; i < kSamples; ++i) {
        script += "wait 0.5\ninspect Player\n";
        for (const char* n : names) script += std::string("inspect ") + n + "\n";
    }
    for (const char* seed : {"3", "4"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        TempDir dir;
        const Trace t = fight(dir, kOldYard, script, "data", seed);
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const auto hero = t.inspections("Player");
        ASSERT_EQ(hero.size(), kSamples + 1u);
        EXPECT_EQ(hero[0]["components"]["CharacterMotor"]["inCover"], true);
        std::vector<std::vector<json>> e;
        for (const char* n : names) e.push_back(t.inspections(n));
        // Half seconds in a row that each one has stood still out of cover, and that each pair
        // has stood nearer than 2 m (a pair in cover on one long cover may).
        int still[3] = {0, 0, 0};
        int near[3][3] = {};
        int watched = 0;
        for (int i = 1; i < kSamples; ++i) {
            if (fight_fixture::health(hero[i + 1]) <= 0.0) break;  // the fight is over
            ++watched;
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(names[k]);
                const json& now = e[k][i];
                const bool in_cover = brain(now)["state"] == "InCover" &&
                                      now["components"]["CharacterMotor"]["inCover"] == true;
                const bool moving =
                    glm::distance(flat_position(e[k][i - 1]), flat_position(now)) > 0.3f;
                still[k] = in_cover || moving ? 0 : still[k] + 1;
                EXPECT_LT(still[k], 6) << "stood 3 s out of cover at frame " << now["frame"]
                                       << ": " << brain(now).dump();
                for (int j = k + 1; j < 3; ++j) {
                    const json& other = e[j][i];
                    const bool one_cover =
                        in_cover && brain(other)["state"] == "InCover" &&
                        brain(other)["cover"] == brain(now)["cover"];
                    const float d = glm::distance(flat_position(now), flat_position(other));
                    near[k][j] = d < 2.0f && !one_cover ? near[k][j] + 1 : 0;
                    EXPECT_LT(near[k][j], 4)
                        << names[k] << " and " << names[j] << " 2 s within 2 m at frame "
                        << now["frame"];
                }
            }
        }
        EXPECT_GE(watched, 20) << "the fight went on for 10 s at least";
    }
}

// Enemy2 sees the hero and wants the low cover at the upper left, whose far side Enemy1 stands
// on, unaware (too far from both to be told or to see); a worse cover lies at the right.
const char* kTakenPoint =
    "name = Taken Point\n"
    "map:\n"
    "#######################\n"
    "#..r..................#\n"
    "#..=.......r........=.#\n"
    "#.....................#\n"
    "#.....................#\n"
    "#.....................#\n"
    "#.....................#\n"
    "#.....................#\n"
    "#..........P..........#\n"
    "#######################\n";

TEST(Squad, AnEnemyWhoseCoverPointIsTakenChoosesAnother) {
    TempDir dir;
    const Trace t = fight(dir, kTakenPoint,
                          "load Level1\nframes 2\nwait 12\ninspect Enemy1\ninspect Enemy2\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const json e1 = t.inspections("Enemy1").at(0);
    const json e2 = t.inspections("Enemy2").at(0);
    EXPECT_EQ(brain(e1)["aware"], false) << "the one standing there never knew";
    EXPECT_EQ(brain(e2)["aware"], true);
    EXPECT_EQ(brain(e2)["state"], "InCover") << brain(e2).dump();
    EXPECT_EQ(e2["components"]["CharacterMotor"]["inCover"], true);
    EXPECT_GE(glm::distance(flat_position(e1), flat_position(e2)), 2.0f);
}

}  // namespace
