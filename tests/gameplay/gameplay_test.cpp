// The level's rules and its menu: the mission's roll and polling, the level end with the unlock
// of the next level and the rating, pausing, the back key and leaving the level.

#include <gtest/gtest.h>

#include "gameplay/gameplay_menu.h"
#include "gameplay/mission.h"
#include "platform/combat/character_health.h"
#include "platform/ui/text.h"
#include "support/game_fixture.h"

namespace {

using testing_support::GameTest;
using Events = std::vector<std::string>;

// Plays whole levels without a player: enemies are damaged directly, buttons are clicked by name,
// and frames are run until the mission notices. The constructor visits the main menu first, so
// that the profile has its defaults, and drops the events this sends. From then on a test loads a
// level, changes something and checks the texts, panels, events and stored progress. The mission
// polls about every tenth of a second and opens the level end half a second after the roll is
// empty, which is why the tests run 6 or 40 frames. That screen stops time, so tests that go on to
// another level restart it.
class LevelTest : public GameTest {
  protected:
    // The count is handed to GameTest. The default leaves the levels populated, as the five
    // enemies of Level3 show, while 0 gives a level without enemies.
    explicit LevelTest(int enemies = -1) : GameTest(enemies) {
        load("MainMenu");  // the profile and its defaults
        take_events();
    }
    kivra::GameplayMenu& menu() { return *kivra::GameplayMenu::instance.get(); }
    kivra::Mission& mission() { return *kivra::Mission::instance.get(); }
    engine::GameObject* find(const std::string& name) { return engine->find(name); }
    // Finds the label anew at each call, so it stays correct after another level is loaded. The
    // label must exist, as there is no null check.
    std::string mission_text() {
        return find("MissionText")->get_component<engine::ui::Text>()->text;
    }
    // Enemies are numbered from 1, as in the object names. Asking for a number the level doesn't
    // have would dereference null.
    engine::combat::CharacterHealth& enemy(int n) {
        return *find("Enemy" + std::to_string(n))->get_component<engine::combat::CharacterHealth>();
    }
    // Goes straight to the health component and runs no frames, so the mission learns of the death
    // at its next poll.
    void kill(int n) { enemy(n).Damage(1000); }
};

class EmptyLevelTest : public LevelTest {
  protected:
    EmptyLevelTest() : LevelTest(0) {}
};

TEST_F(EmptyLevelTest, LevelWithNoEnemiesEndsSixTenthsOfASecondAfterItsFirstFrame) {
    load("Level1");  // its first frame
    EXPECT_EQ(mission_text(), "Monsters left: 0");
    // 36 frames at 60 a second make the 0.6 s: 6 for the first poll and 30 for the delay after it.
    // One frame short of that, the screen must still be closed.
    frames(35);  // 0.5833 s
    EXPECT_FALSE(find("LevelEndMenu"));
    frames(1);  // 0.6 s
    ASSERT_TRUE(find("LevelEndMenu"));
    EXPECT_EQ(take_events(), (Events{"LevelEnd_Level1", "LevelEnd_Level1_tats"}));
    EXPECT_EQ(engine->time_scale(), 0.0);
    EXPECT_EQ(player().getMaxLevelUnlocked(), kivra::LevelEnum::Level2);
}

TEST_F(LevelTest, TheRollCountsEnemiesButNotTheHeroAndShrinksAsTheyDie) {
    load("Level3");
    EXPECT_EQ(mission().totalEnemies, 8);
    EXPECT_EQ(mission_text(), "Monsters left: 8");
    kill(1);
    kill(2);  // two deaths in one poll window: one update
    frames(6);
    EXPECT_EQ(mission_text(), "Monsters left: 6");
    EXPECT_EQ(mission().GetKilledEnemiesCount(), 2);
    EXPECT_EQ(take_events(), (Events{"EnemyKilled", "EnemyKilled", "EnemyKilledX"}));
}

TEST_F(LevelTest, EnemyKilledXCarriesTheSceneNameAndTheKillsSoFar) {
    load("Level2");
    kill(3);
    frames(6);
    const auto& recorded = events();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[1].name, "EnemyKilledX");
    ASSERT_EQ(recorded[1].params.size(), 2u);
    // The scene name is the key of the parameter and the number of kills is its value. The plain
    // EnemyKilled comes first, at index 0.
    EXPECT_EQ(recorded[1].params[0].first, "Level2");
    EXPECT_EQ(std::get<std::int32_t>(recorded[1].params[0].second), 1);
    EXPECT_EQ(recorded[1].params[1].first, "App Version");
}

TEST_F(LevelTest, AtTimeScaleZeroNothingIsPolledAndTheFirstPollAfterCatchesEveryDeath) {
    load("Level1");
    frames(3);
    menu().Pause(true);
    for (int i = 1; i <= 6; ++i) kill(i);
    frames(600);
    EXPECT_EQ(mission_text(), "Monsters left: 6");
    EXPECT_FALSE(find("LevelEndMenu"));
    menu().Resume(true);
    frames(6);
    EXPECT_EQ(mission_text(), "Monsters left: 0");
    frames(30);
    EXPECT_TRUE(find("LevelEndMenu"));
}

TEST_F(LevelTest, FinishingALevelUnlocksTheNextOnlyUpwardAndNeverPastTheLast) {
    struct Case {
        int stored;
        const char* scene;
        int expected;
    };
    // The stored level becomes the larger of itself and the next one. Finishing 3 with 1 stored
    // gives 4; finishing 2 with 4 stored would give 3, so 4 stays. Level5 has no next level, so a
    // stored 3 stays 3.
    for (const Case& c :
         {Case{1, "Level3", 4}, Case{4, "Level2", 4}, Case{3, "Level5", 3}, Case{5, "Level5", 5}}) {
        SCOPED_TRACE(c.scene);
        player().setMaxLevelUnlocked(static_cast<kivra::LevelEnum>(c.stored));
        load(c.scene);
        kill_all();
        frames(40);
        ASSERT_TRUE(find("LevelEndMenu"));
        EXPECT_EQ(static_cast<int>(player().getMaxLevelUnlocked()), c.expected);
        // The level end left time at zero. With no time passing, the next level's polling would
        // never see its enemies die.
        engine->set_time_scale(1);
    }
}

TEST_F(LevelTest, LevelEndSendsBothEventsWithTheDeathCountAndShowsTheRatingOnce) {
    load("Level3");
    // Set directly to stand for two deaths, which spares the test from going through two offers.
    menu().deathCounter = 2;
    kill_all();
    frames(40);
    const auto& recorded = events();
    ASSERT_GE(recorded.size(), 2u);
    const auto& tats = recorded.back();
    // The kills have put their own events in front, so the pair is looked up from the end of the
    // log.
    EXPECT_EQ(recorded[recorded.size() - 2].name, "LevelEnd_Level3");
    EXPECT_EQ(tats.name, "LevelEnd_Level3_tats");
    ASSERT_EQ(tats.params.size(), 2u);
    EXPECT_EQ(tats.params[0].first, "DeathCount");
    EXPECT_EQ(std::get<std::int32_t>(tats.params[0].second), 2);
    EXPECT_TRUE(find("RateMenu"));
    EXPECT_FALSE(find("AfterRateText"));
}

TEST_F(LevelTest, RatingFourOrMoreOpensTheStorePageAndAnyRatingHidesThePromptAfterwards) {
    struct Case {
        const char* button;
        const char* event;
        bool opens;
    };
    for (const Case& c : {Case{"RateButton3", "RatedWith_Level3_3", false},
                          Case{"RateButton4", "RatedWith_Level3_4", true},
                          Case{"RateButton5", "RatedWith_Level3_5", true}}) {
        SCOPED_TRACE(c.button);
        // A rating of 0 counts as not rated. Without this reset, the rating stored by the previous
        // case would hide the prompt and leave no button to click.
        player().setGivenRate(0);
        // Cleared for each case, so the size checked below counts the pages opened by this one
        // click.
        opened.clear();
        load("Level3");
        kill_all();
        frames(40);
        take_events();
        click(c.button);
        EXPECT_EQ(take_events(), Events{c.event});
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(opened[0], "https://play.google.com/store/apps/details?id=com.kivra.game");
        }
        EXPECT_FALSE(find("RateMenu"));
        EXPECT_TRUE(find("AfterRateText"));
        engine->set_time_scale(1);
    }
    // With a rating stored, the next level end shows the thanks instead of the prompt.
    load("Level2");
    kill_all();
    frames(40);
    EXPECT_FALSE(find("RateMenu"));
    EXPECT_TRUE(find("AfterRateText"));
}

TEST_F(LevelTest, ContinueGoesToTheNextLevelOrFromTheLastToTheMainMenu) {
    load("Level4");
    kill_all();
    frames(40);
    take_events();
    click("ContinueButton");
    // Time is set running by the click itself, before the next frame changes the scene.
    EXPECT_EQ(engine->time_scale(), 1.0);
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "Level5");
    EXPECT_EQ(take_events(), Events{"LevelEndContinue_Level4"});
    kill_all();
    frames(40);
    take_events();
    click("ContinueButton");
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    // After the last level, Continue takes the ordinary way to the main menu, so GoToMainMenu
    // follows its own event.
    EXPECT_EQ(take_events(),
              (Events{"LevelEndContinue_Level5", "GoToMainMenu_Level5", "MainMenuLoaded"}));
}

TEST_F(LevelTest, BackKeyPausesThenLeavesForTheMainMenuWithTimeRunningAgain) {
    load("Level2");
    engine->input().queue_press(engine::Key::Escape);
    frames(1);
    EXPECT_EQ(engine->time_scale(), 0.0);
    EXPECT_TRUE(find("PauseMenu"));
    // The crosshair is switched off while the pause panel is up.
    EXPECT_FALSE(engine->find_with_tag("MainCamera")
                     ->get_component<engine::combat::ThirdPersonCamera>()
                     ->crosshairEnabled);
    EXPECT_FALSE(find("PauseMenu")->get_component<engine::ui::Text>());
    EXPECT_NE(find("HintText")->get_component<engine::ui::Text>()->text, "");
    engine->input().queue_press(engine::Key::Escape);
    // Two frames: the key is read in the first, and the requested scene is active after the
    // second.
    frames(2);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    EXPECT_EQ(engine->time_scale(), 1.0);
    EXPECT_EQ(take_events(), (Events{"Pause_Level2", "GoToMainMenu_Level2", "MainMenuLoaded"}));
}

TEST_F(LevelTest, BackKeyOnTheLevelEndScreenLeavesTheLevel) {
    load("Level1");
    kill_all();
    frames(40);
    take_events();
    engine->input().queue_press(engine::Key::Escape);
    frames(2);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    // There is no Pause event in the list: with the level end on screen, the first press of the
    // key leaves at once.
    EXPECT_EQ(take_events(), (Events{"GoToMainMenu_Level1", "MainMenuLoaded"}));
}

TEST_F(LevelTest, EveryWayOutOfALevelSetsTheTimeScaleBackToOne) {
    struct Case {
        const char* button;
        const char* event;
        const char* next_scene;
    };
    for (const Case& c : {Case{"RestartButton", "Restart_Level2", "Level2"},
                          Case{"MainMenuButton", "GoToMainMenu_Level2", "MainMenu"}}) {
        SCOPED_TRACE(c.button);
        load("Level2");
        click("PauseButton");
        EXPECT_EQ(engine->time_scale(), 0.0);
        take_events();
        click(c.button);
        EXPECT_EQ(engine->time_scale(), 1.0);
        // Read before the next frame, and compared by its first entry, because loading the main
        // menu adds an event of its own.
        EXPECT_EQ(take_events()[0], c.event);
        frames(1);
        EXPECT_EQ(engine->active_scene_name(), c.next_scene);
    }
}

TEST_F(LevelTest, SilentPauseDrawsAHintAndShowsThePanelAndResumeLeavesThePanelToTheControl) {
    load("Level1");
    // The argument true means silent: the pause happens but sends no event. With false, as in the
    // Resume below, the event is sent.
    menu().Pause(true);
    EXPECT_TRUE(take_events().empty());
    EXPECT_TRUE(find("PauseMenu"));
    menu().Resume(false);
    EXPECT_EQ(take_events(), Events{"Resume_Level1"});
    EXPECT_EQ(engine->time_scale(), 1.0);
    EXPECT_TRUE(find("PauseMenu"));  // Resume alone hides no panel
    menu().Pause(false);
    click("ResumeButton");  // the control also hides it
    EXPECT_FALSE(find("PauseMenu"));
}

TEST_F(LevelTest, ClosingTheHelpMarksItShownSoItNoLongerTouchesTheCrosshair) {
    load("Level1");
    auto* camera =
        engine->find_with_tag("MainCamera")->get_component<engine::combat::ThirdPersonCamera>();
    click("HelpButton");
    EXPECT_FALSE(camera->crosshairEnabled);
    frames(30);
    click("CloseHelpButton");
    // The stored mark is set by closing the help and not by opening it. Once it is set, opening
    // the help again leaves the crosshair on, as the last check shows.
    EXPECT_TRUE(player().getHelpShown());
    EXPECT_TRUE(camera->crosshairEnabled);
    frames(30);
    click("HelpButton");
    EXPECT_TRUE(camera->crosshairEnabled);
}

TEST_F(LevelTest, ApplicationPauseResumeAndQuitCarryTheDeathCount) {
    load("Level3");
    menu().deathCounter = 0;
    engine->application_pause(true);
    engine->application_pause(false);
    engine->quit();
    const auto& recorded = events();
    ASSERT_EQ(recorded.size(), 3u);
    const char* names[] = {"OnApplicationPause_Level3", "OnApplicationResume_Level3",
                           "OnApplicationQuit_Level3"};
    // The order of the names matters: pause, resume and quit have each added one event, in the
    // order of the calls above.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(recorded[i].name, names[i]);
        ASSERT_EQ(recorded[i].params.size(), 2u);
        EXPECT_EQ(recorded[i].params[0].first, "DeathCount");
        EXPECT_EQ(std::get<std::int32_t>(recorded[i].params[0].second), 0);
    }
}

TEST_F(LevelTest, ASecondMissionOrMenuInTheSceneRemovesItself) {
    load("Level1");
    auto& extra = engine->create_object("Extra");
    extra.add_component<kivra::Mission>();
    // The second copy removes its whole object, and does so while the component is being added, so
    // no frame has to run before the check. The first mission stays the instance.
    EXPECT_FALSE(extra.alive());
    auto& extra_menu = engine->create_object("ExtraMenu");
    extra_menu.add_component<kivra::GameplayMenu>();
    EXPECT_FALSE(extra_menu.alive());
    EXPECT_TRUE(kivra::Mission::instance);
}

TEST_F(LevelTest, RealTimeWaitRunsAtTimeScaleZero) {
    load("Level1");
    engine->set_time_scale(0);
    auto handle = menu().start_routine(kivra::GameplayMenu::WaitForRealSeconds(1.0f));
    // 59 frames are 0.983 s, just short of the second; the 60th completes it, although the scaled
    // clock has stood still throughout.
    frames(59);
    EXPECT_TRUE(handle.running());
    frames(1);
    EXPECT_FALSE(handle.running());
}

}  // namespace
