// The hero's death through `kivra sim`: every way of dying ends on the death card, whose
// controls lead on, and nothing brings the dead hero back to play.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "support/temp_dir.h"

namespace {

using sim_fixture::sim;
using sim_fixture::Trace;
using testing_support::TempDir;

// The frame of the first event of that name, or -1.
long event_frame(const Trace& t, const std::string& name) {
    for (const auto& l : t.lines) {
        if (l.contains("analytics") && l["analytics"]["event"] == name)
            return l["frame"].get<long>();
    }
    return -1;
}

// The frame of the first look at `name` that found it switched on, or -1.
long first_active(const Trace& t, const std::string& name) {
    for (const auto& l : t.inspections(name)) {
        if (l["active"].get<bool>()) return l["frame"].get<long>();
    }
    return -1;
}

// Looks at the card (and the pause control) every quarter second for five seconds.
std::string watch_card() {
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += "frames 15\ninspect Canvas/YouDiedCard\ninspect Canvas/PauseButton\n";
    return s;
}

long loaded_after(const Trace& t, const std::string& scene, long after) {
    for (const auto& l : t.lines) {
        if (l.contains("loaded") && l["loaded"] == scene && l["frame"].get<long>() > after)
            return l["frame"].get<long>();
    }
    return -1;
}

TEST(HeroDeath, EveryWayOfDyingShowsTheCardWithinTwoSecondsAndItsControlsLeadOn) {
    struct Case {
        const char* name;
        std::string death;   // the script up to the death
        const char* died;    // the event sent as the hero dies
        const char* button;  // the card's control pressed
        const char* leads_to;
        const char* event;
        std::string config = "";  // the configuration file's text, if any
    };
    const std::string start = "load Level2\nframes 2\nkill Enemy1\nframes 10\n";
    const Case cases[] = {
        {"no video ready", start + "ad notready\nhurt 1000\n", "AdVideoNotReady_Level2",
         "YouDiedRestartButton", "Level2", "Restart_Level2"},
        {"a network that never fills", start + "wait 3\nhurt 1000\n", "AdVideoNotReady_Level2",
         "YouDiedRestartButton", "Level2", "Restart_Level2", R"({"ads": {"fail_share": 1}})"},
        {"the offer runs out", start + "ad ready\nhurt 1000\nwait 19\n", "CloseMenuAndDie_Level2",
         "YouDiedMenuButton", "MainMenu", "GoToMainMenu_Level2"},
        {"the video fails",
         start + "ad ready\nad result failed\nhurt 1000\nclick WatchAdButton\nwait 4\n",
         "HandleAdForHealth_Failed_Level2", "YouDiedRestartButton", "Level2", "Restart_Level2"},
        {"the video is skipped",
         start + "ad ready\nad result skipped\nhurt 1000\nclick WatchAdButton\nwait 4\n",
         "HandleAdForHealth_Failed_Level2", "YouDiedRestartButton", "Level2", "Restart_Level2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> extra;
        if (!c.config.empty()) {
            const std::string file = dir.path() + "/config.json";
            std::ofstream(file) << c.config;
            extra = {"--config", file};
        }
        Trace t = sim(
            dir,
            c.death + watch_card() + "inspect Player/Model1\nclick " + c.button + "\nframes 3\n",
            "data", extra);
        ASSERT_EQ(t.exit_code, 0) << t.err;
        const long died = event_frame(t, c.died);
        ASSERT_GT(died, 0);
        // The controls go at once; the card follows the fall, within two seconds.
        for (const auto& l : t.inspections("Canvas/PauseButton")) {
            if (l["frame"].get<long>() > died) {
                EXPECT_FALSE(l["active"].get<bool>());
            }
        }
        const long card = first_active(t, "Canvas/YouDiedCard");
        ASSERT_GT(card, died);
        EXPECT_LE(card - died, 120);
        EXPECT_GE(card - died, 60);
        // The hero's model has fallen as a ragdoll.
        EXPECT_FALSE(t.inspections("Player/Model1").back()["active"].get<bool>());
        EXPECT_EQ(t.events(c.event), 1);
        EXPECT_GT(loaded_after(t, c.leads_to, card), 0);
    }
}

TEST(HeroDeath, TheCardShowsTheLevelsCoinsAndKillsSoFar) {
    TempDir dir;
    Trace t = sim(dir,
                  "load Level1\nframes 2\nkill Enemy1\nframes 30\nad notready\nhurt 1000\n"
                  "wait 2\ninspect Canvas/YouDiedCard/YouDiedStatsText\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    const auto stats = t.inspections("Canvas/YouDiedCard/YouDiedStatsText");
    ASSERT_EQ(stats.size(), 1u);
    const std::string text = stats[0]["components"]["Text"]["text"];
    EXPECT_NE(text.find("Enemies killed: 1"), std::string::npos) << text;
    EXPECT_EQ(text.find("Coins picked up: "), 0u) << text;
}

TEST(HeroDeath, NothingOnThePausePanelBehindTheCardCanBeReached) {
    struct Case {
        const char* name;
        std::string script;
    };
    const std::string dead = "load Level2\nframes 2\nad ready\nhurt 1000\nwait 21\n";
    const Case cases[] = {
        {"a click on Resume", dead + "click ResumeButton\n"},
        {"a click on the pause panel's Restart", dead + "click RestartButton\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Trace t = sim(dir, c.script);
        EXPECT_EQ(t.exit_code, 1);
        std::string error;
        for (const auto& l : t.lines) {
            if (l.contains("error")) error = l["error"].get<std::string>();
        }
        EXPECT_NE(error.find("went to 'Canvas/YouDiedCard"), std::string::npos) << error;
        EXPECT_EQ(t.events("Resume_Level2"), 0);
        EXPECT_EQ(t.events("Restart_Level2"), 0);
    }
    // The back key on the card leaves for the main menu; it never resumes.
    TempDir dir;
    Trace t = sim(dir, dead + "key back\nframes 3\n");
    ASSERT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.events("GoToMainMenu_Level2"), 1);
    EXPECT_EQ(t.events("Resume_Level2"), 0);
}

}  // namespace
