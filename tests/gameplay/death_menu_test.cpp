// The hero's death and the continue offer: the four ways it can go, the real-time countdown,
// the revive, repeated deaths and leaving during the offer.

#include <gtest/gtest.h>

#include "gameplay/gameplay_menu.h"
#include "platform/adnetwork/ad_network.h"
#include "platform/combat/character_health.h"
#include "platform/combat/gun.h"
#include "platform/ui/button.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"

namespace {

using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;
using Events = std::vector<std::string>;

// Kills the hero on Level2 and checks what the continue offer then does to the events, the hero's
// life, the time scale and the panels. The fixture goes through the main menu, loads the level,
// calms the enemies and empties the event log, so that a test's own death is the first thing
// recorded. ForceReady comes before die(), because readiness at the moment of death decides
// whether an offer opens. After that a test accepts and runs the video's frames with watch(), or
// lets the countdown run. The readiness is static state of AdNetwork, which the menu reads too.
class DeathTest : public testing_support::GameTest {
  protected:
    DeathTest() {
        load("MainMenu");
        load("Level2");
        calm_enemies();
        take_events();
    }
    kivra::GameplayMenu& menu() { return *kivra::GameplayMenu::instance.get(); }
    engine::combat::CharacterHealth& hero() {
        return *engine->find("Player")->get_component<engine::combat::CharacterHealth>();
    }

  public:
    // Takes ten points more than the hero has left, so the hit is lethal whatever the maximum: at
    // 150 health it deals 160. It is public, like the helpers below, because the case lambdas
    // reach it through a DeathTest&, and a test class derived from the fixture may not use
    // protected members that way.
    void die() { hero().Damage(hero().currentHealth + 10); }
    using GameTest::kill_all;

  protected:
    // An empty string means that the label could not be found, which is the case once the offer is
    // closed, so callers need no null check.
    std::string offer_text() {
        auto* o = engine->find("OfferExpiresText");
        return o ? o->get_component<engine::ui::Text>()->text : "";
    }

  public:
    // For the cases' actions.
    void step(int n) { frames(n); }
    void press(const std::string& name) { click(name); }
    // Steps frames until the shown video has reported its result.
    void watch() { frames(static_cast<int>(AdNetwork::CurrentSettings().video_length * 60) + 1); }
};

TEST_F(DeathTest, TheFourWaysADeathGoesGiveTheirEventSequences) {
    struct Case {
        const char* name;
        bool ready;
        void (*act)(DeathTest&);
        Events events;
        bool dead;
    };
    const Case cases[] = {
        {"no video",
         false,
         [](DeathTest&) {},
         {"ShowDeathMenu_Level2", "AdVideoNotReady_Level2"},
         true},
        {"offer runs out",
         true,
         [](DeathTest& t) { t.step(60 * 20); },
         {"ShowDeathMenu_Level2", "CloseMenuAndDie_Level2"},
         true},
        {"continue",
         true,
         [](DeathTest& t) {
             t.press("WatchAdButton");
             // watch() drops the fraction of a frame and adds a whole one: a 5 second video gives
             // 5 * 60 + 1 = 301 frames, so the result is in before the events are compared.
             t.watch();
         },
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_FinishedOK_Level2",
          "Resume_Level2"},
         false},
        {"failed video",
         true,
         [](DeathTest& t) {
             // The result has to be set before the button is pressed, since the press starts the
             // video that will report it.
             AdNetwork::SetNextResult(ShowResult::Failed);
             t.press("WatchAdButton");
             t.watch();
         },
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_Failed_Level2",
          "CloseMenuAndDie_Level2", "Resume_Level2"},
         true},
        {"a second accept while the video plays",
         true,
         [](DeathTest& t) {
             t.press("WatchAdButton");
             // Half a second of real time, so that the second press falls inside the video. The
             // expected list holds a single WatchAdForHealth event, which shows that the press
             // started nothing.
             t.step(30);
             t.press("WatchAdButton");  // ignored: the first video decides
             t.watch();
         },
         {"ShowDeathMenu_Level2", "WatchAdForHealth_Level2", "HandleAdForHealth_FinishedOK_Level2",
          "Resume_Level2"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh level for each case, since some of the cases leave the hero dead. The events of
        // loading are dropped so that they don't mix with the expected list.
        load("Level2");
        take_events();
        AdNetwork::ForceReady(c.ready);
        die();
        c.act(*this);
        EXPECT_EQ(take_events(), c.events);
        EXPECT_EQ(hero().isDead, c.dead);
        // Whichever way the offer ends, time must run again and the panel must be gone, also when
        // no offer was made.
        EXPECT_EQ(engine->time_scale(), 1.0);
        EXPECT_FALSE(engine->find("DeathMenu"));
    }
}

TEST_F(DeathTest, CountdownRunsInRealTimeAtTimeScaleZeroAndEndsAfterNineteenSeconds) {
    AdNetwork::ForceReady(true);
    die();
    EXPECT_EQ(engine->time_scale(), 0.0);
    EXPECT_TRUE(engine->find("DeathMenu"));
    EXPECT_TRUE(engine->find("PauseMenu"));
    EXPECT_EQ(offer_text(), "This offer expires in 20 seconds");
    std::string last_seen;
    int seconds = 0;
    // The text is read before each second is run, so pass n sees 20 - (n - 1): pass 1 reads 20 and
    // pass 19 reads 2, and the menu closes during that pass. The limit of 30 ends the loop if the
    // menu never closes.
    while (engine->find("DeathMenu") && seconds < 30) {
        last_seen = offer_text();
        frames(60);
        ++seconds;
    }
    EXPECT_EQ(seconds, 19);
    EXPECT_EQ(last_seen, "This offer expires in 2 seconds");
    EXPECT_TRUE(hero().isDead);
    EXPECT_TRUE(engine->find("PauseMenu"));  // stays up after the death, with time running
}

TEST_F(DeathTest, AContinueRestoresFullHealthAndTopsUpNearlyEmptySpareClips) {
    AdNetwork::ForceReady(true);
    auto& player = *engine->find("Player");
    auto guns = player.get_components_in_children<engine::combat::Gun>();
    ASSERT_EQ(guns.size(), 1u);  // the pistol in hand; the others are switched off
    struct Spare {
        int before, after;
    };
    // A gun with fewer than two spare clips is raised to two, and one that has more keeps them: 0
    // and 1 become 2, while 5 stays 5.
    for (Spare s : {Spare{0, 2}, Spare{1, 2}, Spare{5, 5}}) {
        SCOPED_TRACE(s.before);
        hero().maxHealth = 150;  // raised by upgrades
        guns[0]->spareClips = s.before;
        auto* off =
            player.find_child("Model1")->find_child("Rifle")->get_component<engine::combat::Gun>();
        // Emptied on purpose: if the top-up reached guns that are switched off, this 0 would turn
        // into 2.
        off->spareClips = 0;
        die();
        click("WatchAdButton");
        watch();
        EXPECT_FLOAT_EQ(hero().currentHealth, 150.0f);
        EXPECT_FALSE(hero().isDead);
        EXPECT_EQ(guns[0]->spareClips, s.after);
        EXPECT_EQ(off->spareClips, 0);  // guns not in hand are not touched
        EXPECT_FALSE(engine->find("PauseMenu"));
        EXPECT_EQ(engine->time_scale(), 1.0);
        frames(60 * 8);  // the placement loads again
    }
}

TEST_F(DeathTest, EveryDeathGetsAnOfferAndIsCountedInTheLevelEnd) {
    AdNetwork::ForceReady(true);
    for (int i = 0; i < 2; ++i) {
        die();
        click("WatchAdButton");
        watch();
    }
    EXPECT_EQ(menu().deathCounter, 2);
    take_events();
    // The level end follows 36 frames after the last enemy is gone, so 40 frames are enough to
    // have its events recorded.
    kill_all();
    frames(40);
    const auto& recorded = events();
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().name, "LevelEnd_Level2_tats");
    EXPECT_EQ(std::get<std::int32_t>(recorded.back().params[0].second), 2);
}

TEST_F(DeathTest, BackKeyDuringTheOfferLeavesForTheMenuAndTheHeroNeverDies) {
    AdNetwork::ForceReady(true);
    die();
    frames(30);
    // Held as a Ref across the frames, so that the test can first assert that the hero still
    // exists before it reads isDead. The scene changes one frame later.
    engine::Ref<engine::combat::CharacterHealth> health = &hero();
    engine->input().queue_press(engine::Key::Escape);
    frames(1);  // the key is read and the menu asks for the main menu
    ASSERT_TRUE(health);
    EXPECT_FALSE(health->isDead);
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    EXPECT_EQ(engine->time_scale(), 1.0);
    auto names = take_events();
    // Leaving is neither a refusal nor a timeout, so the event that goes with the hero's death
    // must be absent.
    EXPECT_EQ(std::count(names.begin(), names.end(), "CloseMenuAndDie_Level2"), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), "GoToMainMenu_Level2"), names.end());
}

TEST_F(DeathTest, AcceptingWhenTheVideoIsNoLongerReadyCountsAsAFailedVideo) {
    AdNetwork::ForceReady(true);
    die();
    // Readiness is withdrawn after the offer has opened. The press then fails at once, with no
    // call of watch(), and ends in the same events as a video that failed while playing.
    AdNetwork::ForceReady(false);
    click("WatchAdButton");
    EXPECT_EQ(take_events(), (Events{"ShowDeathMenu_Level2", "WatchAdForHealth_Level2",
                                     "HandleAdForHealth_Failed_Level2", "CloseMenuAndDie_Level2",
                                     "Resume_Level2"}));
    EXPECT_TRUE(hero().isDead);
    EXPECT_EQ(engine->time_scale(), 1.0);
}

TEST_F(DeathTest, ThePauseControlsDoNothingWhileTheOfferOrTheLevelEndScreenIsUp) {
    // Pressed directly, past the panels that cover them (as a key could press them).
    struct Case {
        const char* name;
        void (*stop)(DeathTest&);
        std::vector<const char*> controls;
    };
    const Case cases[] = {
        {"death offer",
         [](DeathTest& t) {
             AdNetwork::ForceReady(true);
             t.die();
         },
         {"PauseButton", "ResumeButton", "RestartButton", "MainMenuButton"}},
        {"level end",
         [](DeathTest& t) {
             t.kill_all();
             t.step(40);
         },
         {"PauseButton"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->set_time_scale(1.0);  // the previous case left time standing
        load("Level2");
        c.stop(*this);
        ASSERT_EQ(engine->time_scale(), 0.0);
        // Without these two checks the loop below could pass on a level where no screen had
        // opened.
        ASSERT_TRUE(menu().IsDeathMenuOrLevelEndShown());
        take_events();
        for (const char* control : c.controls) {
            SCOPED_TRACE(control);
            // The click must reach the button, hence the check of its result; the frame after it
            // gives a requested scene change time to happen.
            EXPECT_TRUE(engine::ui::click_button(*engine, control));
            frames(1);
            EXPECT_EQ(engine->time_scale(), 0.0);
            EXPECT_EQ(engine->active_scene_name(), "Level2");
            EXPECT_EQ(take_events(), Events{});
        }
        // During the offer the death is still pending, so isDead stays false until the offer is
        // refused, fails or runs out.
        EXPECT_FALSE(hero().isDead);
    }
}

TEST_F(DeathTest, HitsWhileTheOfferIsOpenChangeNothing) {
    AdNetwork::ForceReady(true);
    die();
    const float health = hero().currentHealth;
    // The lethal hit has been taken already. A second one must not lower the health again or count
    // as another death.
    hero().Damage(50);
    EXPECT_FLOAT_EQ(hero().currentHealth, health);
    EXPECT_EQ(menu().deathCounter, 1);
}

TEST_F(DeathTest, TheDeathCountStopsAtItsLimit) {
    // This is the largest 32-bit signed value. One more would overflow, so the counter has to stay
    // where it is.
    menu().deathCounter = 2147483647;
    die();
    EXPECT_EQ(menu().deathCounter, 2147483647);
}

}  // namespace
