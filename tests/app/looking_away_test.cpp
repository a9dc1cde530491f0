// The game does not run while the player looks away: `kivra sim`'s `app pause` ... `app resume`
// holds the fight where it stood, and it goes on from there.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/temp_dir.h"

namespace {

using sim_fixture::sim;
using sim_fixture::Trace;
using testing_support::TempDir;

// The hero walks into the fight of the first level and is shot at; then the player looks away
// for ten seconds with the walking key still held.
std::string looks_away(const std::string& between) {
    std::string looks;
    for (const char* name : {"Player", "Enemy1", "Enemy2", "Enemy3"})
        looks += std::string("inspect ") + name + "\n";
    // Out of the start room (back, left round its wall, up and right to before its door), then
    // up the yard.
    return "load Level1\nframes 2\nad notready\n"
           "move 0 -1\nframes 27\nmove -1 0\nframes 107\nmove 0 1\nframes 133\n"
           "move 1 0\nframes 107\nmove 0 1\nframes 150\n" +
           looks + "app pause\n" + between + "app resume\n" + looks + "frames 120\n" + looks;
}

TEST(LookingAway, SixHundredFramesAwayLeaveTheFightAsItStoodAndItGoesOnAfter) {
    TempDir dir;
    Trace t = sim(dir, looks_away("frames 600\nwait 3\n"));
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.events("OnApplicationPause_Level1"), 1);
    EXPECT_EQ(t.events("OnApplicationResume_Level1"), 1);
    bool moved_after = false;
    for (const char* name : {"Player", "Enemy1", "Enemy2", "Enemy3"}) {
        SCOPED_TRACE(name);
        const auto seen = t.inspections(name);
        ASSERT_EQ(seen.size(), 3u);
        // Not one frame was stepped: the same frame, the same places, the same health.
        EXPECT_EQ(seen[1]["frame"], seen[0]["frame"]);
        EXPECT_EQ(seen[1]["position"], seen[0]["position"]);
        EXPECT_EQ(seen[1]["components"]["CharacterHealth"],
                  seen[0]["components"]["CharacterHealth"]);
        EXPECT_EQ(seen[2]["frame"].get<long>(), seen[1]["frame"].get<long>() + 120);
        moved_after = moved_after || seen[2]["position"] != seen[1]["position"];
    }
    EXPECT_TRUE(moved_after) << "the fight went on after the player came back";
    // The menu does not pause on the notifications.
    EXPECT_EQ(t.events("Pause_Level1"), 0);
}

TEST(LookingAway, TheDeathOffersCountdownWaitsForThePlayer) {
    TempDir dir;
    // Ten seconds into the offer, the player looks away for a minute: the offer is still open
    // when the player is back, and closes ten seconds later.
    Trace t =
        sim(dir,
            "load Level2\nframes 2\nad ready\nhurt 1000\nwait 10\napp pause\nwait 60\n"
            "app resume\nwait 5\ninspect Canvas/DeathMenu\nwait 6\ninspect Canvas/DeathMenu\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto seen = t.inspections("Canvas/DeathMenu");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0]["active"].get<bool>());
    EXPECT_FALSE(seen[1]["active"].get<bool>());
}

}  // namespace
