// The menus' rewarded videos: what each reward grants, and that a failed video grants nothing.

#include "ads/ad_manager.h"

#include <gtest/gtest.h>

#include "ads/ad_manager_hub.h"
#include "menus/character_select_cell.h"
#include "platform/adnetwork/ad_network.h"
#include "support/game_fixture.h"

namespace {

using engine::adnetwork::AdNetwork;
using engine::adnetwork::ShowResult;
using kivra::ConsumableGameplayUpgradeEnum;

// Starts each test in a freshly loaded main menu with a video ready and the event list emptied, so
// a test sees just the events it causes itself.
class RewardTest : public testing_support::GameTest {
  protected:
    RewardTest() {
        load("MainMenu");
        frames(1);
        AdNetwork::ForceReady(true);
        take_events();
    }
    // Call it after the click that starts the video: it sets the outcome, then runs the video's
    // whole length at 60 frames a second plus one frame for the result to arrive. A 2 s video
    // would take 121 frames.
    void watch(ShowResult result = ShowResult::Finished) {
        AdNetwork::SetNextResult(result);
        frames(static_cast<int>(AdNetwork::CurrentSettings().video_length * 60) + 1);
    }
    int pending(ConsumableGameplayUpgradeEnum kind) { return player().getConsumableUpgrade(kind); }
};

TEST_F(RewardTest, BoostsAreStoredAndTheSelectedLevelStarts) {
    struct Case {
        const char* button;
        ConsumableGameplayUpgradeEnum kind;
        int amount;
        const char* shown;
        const char* finished;
    };
    // Level2 is unlocked so that LevelButton2 can select it; the reward must then start this level
    // rather than the default one.
    player().setMaxLevelUnlocked(kivra::LevelEnum::Level2);
    for (const Case& c : {Case{"AdAmmoButton", ConsumableGameplayUpgradeEnum::Ammo, 3,
                               "ShowAdForAmmo", "AdFinished_type_Ammo"},
                          Case{"AdHealthButton", ConsumableGameplayUpgradeEnum::Health, 100,
                               "ShowAdForHealth", "AdFinished_type_Health"},
                          Case{"AdGrenadeButton", ConsumableGameplayUpgradeEnum::Grenade, 10,
                               "ShowAdForGranade", "AdFinished_type_Granade"}}) {
        SCOPED_TRACE(c.button);
        // The previous case ended inside Level2, so each one goes back to the menu and drops the
        // events of the journey.
        load("MainMenu");
        frames(1);
        take_events();
        click("LevelButton2");
        click(c.button);
        watch();
        EXPECT_EQ(pending(c.kind), c.amount);
        auto names = take_events();
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(names[0], c.shown);
        EXPECT_EQ(names[1], c.finished);
        // rfind with position 0 tests for a prefix. The rest of the event's name depends on the
        // scenes, so it is left open.
        EXPECT_EQ(names[2].rfind("LoadSceneWithLoading_FromTo_", 0), 0u) << names[2];
        frames(1);
        // The level is reached by way of the loading scene: one frame after the reward that scene
        // is active, and within 60 more it has given way to Level2.
        EXPECT_EQ(engine->active_scene_name(), "LoadingScene");
        frames(60);
        EXPECT_EQ(engine->active_scene_name(), "Level2");
        EXPECT_TRUE(engine::log().contains(engine::LogLevel::Info, "showRewardedAd"));
        EXPECT_TRUE(engine::log().contains(engine::LogLevel::Info, "onVideoAdWatched"));
    }
}

TEST_F(RewardTest, ASecondBoostReplacesThePendingOneAndEventsNameTheScene) {
    click("AdAmmoButton");
    watch();
    // The first boost has already started a level, so the menu must be loaded again before the
    // second request. The pending boost is kept across that load.
    load("MainMenu");
    frames(1);
    take_events();
    click("AdAmmoButton");
    watch();
    // Two videos of 3 still leave 3, not 6: a pending boost is overwritten, not added to.
    EXPECT_EQ(pending(ConsumableGameplayUpgradeEnum::Ammo), 3);
    const auto& e = events();
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0].params[0].first, "SceneIndex");
    // The parameter is called SceneIndex but carries the scene's name as a string. std::get throws
    // if the variant holds another type.
    EXPECT_EQ(std::get<std::string>(e[0].params[0].second), "MainMenu");
}

TEST_F(RewardTest, CoinsAreAddedAndTheMenuStays) {
    const int before = player().getCurrentCoins();
    click("AdCoinButton");
    watch();
    EXPECT_EQ(player().getCurrentCoins(), before + 70);
    // Extra frames give an unwanted scene load time to happen before the check.
    frames(2);
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    EXPECT_EQ(take_events(), (std::vector<std::string>{"ShowAdForCoin", "AdFinished_type_Coin"}));
}

TEST_F(RewardTest, AFailedOrSkippedVideoGrantsNothingAndStartsNothing) {
    for (ShowResult result : {ShowResult::Failed, ShowResult::Skipped}) {
        click("AdHealthButton");
        watch(result);
        EXPECT_EQ(pending(ConsumableGameplayUpgradeEnum::Health), 0);
        frames(2);
        EXPECT_EQ(engine->active_scene_name(), "MainMenu");
        // The exact list also rules out a scene-load event after the failure.
        EXPECT_EQ(take_events(),
                  (std::vector<std::string>{"ShowAdForHealth", "AdFailed_type_Health"}));
        EXPECT_TRUE(engine::log().contains(engine::LogLevel::Info, "onVideoFailed"));
        frames(60 * 5);
    }
}

// One upgrade bought with a video: the cell clicked, and what the profile must hold afterwards for
// the hero granted and for the pistol hero.
struct UpgradeVideoCase {
    const char* name;
    kivra::CharacterUpgradeEnum pistol;  // the pistol hero's upgrade level at the start
    const char* cell;                    // clicked with too few coins
    int cell_level;
    kivra::CharacterModelEnum granted;
    int pistol_after;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// messages instead of the struct's raw bytes.
void PrintTo(const UpgradeVideoCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds on RewardTest, so each parameter also starts in a fresh main menu with a video ready.
class UpgradeVideoTest : public RewardTest,
                         public ::testing::WithParamInterface<UpgradeVideoCase> {};

TEST_P(UpgradeVideoTest, GrantsTheCellThatOpenedThePopUpWithoutCharging) {
    const UpgradeVideoCase& c = GetParam();
    // With no coins the click on the cell cannot buy and opens the pop-up instead. The same zero
    // at the end shows that the video charged nothing.
    player().setCurrentCoins(0);
    player().setMaxCharacterUpgrade(kivra::CharacterModelEnum::Model1, c.pistol);
    click("UpgradeMenuButton");
    click(c.cell);
    ASSERT_TRUE(engine->find("NotEnoughCoinsPopUp"));
    take_events();
    click("PopUpAdButton");
    watch();
    EXPECT_TRUE(player().getCharacterModelUnlocked(c.granted));
    EXPECT_EQ(player().getMaxCharacterUpgrade(c.granted), c.cell_level);
    EXPECT_EQ(player().getSelectedCharacterModel(), c.granted);
    // For the shotgun hero this must stay at 3 while the new hero gets level 0: the grant touches
    // the hero of the clicked cell, and levels do not carry over.
    EXPECT_EQ(player().getMaxCharacterUpgrade(kivra::CharacterModelEnum::Model1), c.pistol_after);
    EXPECT_EQ(player().getCurrentCoins(), 0);
    const auto& e = events();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].name, "ShowAdForCharUpgrade");
    EXPECT_EQ(e[0].params[0].first, "Cell");
    // The event reports the cell's level, not its hero: 1 for Cell_0_1 and 0 for Cell_1_0.
    EXPECT_EQ(std::get<std::int32_t>(e[0].params[0].second), c.cell_level);
    EXPECT_EQ(e[1].name, "AdFinished_type_UpgradeCell");
}

INSTANTIATE_TEST_SUITE_P(
    Cells, UpgradeVideoTest,
    ::testing::Values(UpgradeVideoCase{"PistolUpgrade1", kivra::CharacterUpgradeEnum::NoUpgrade,
                                       "Cell_0_1", 1, kivra::CharacterModelEnum::Model1, 1},
                      UpgradeVideoCase{"ShotgunHeroBesideAPistolHeroAtUpgrade3",
                                       kivra::CharacterUpgradeEnum::Upgrade3, "Cell_1_0", 0,
                                       kivra::CharacterModelEnum::Model2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RewardTest, AnUpgradeVideoNeitherGrantsALevelOwnedMeanwhileNorLowersOne) {
    using kivra::CharacterModelEnum;
    player().setCurrentCoins(0);
    click("UpgradeMenuButton");
    // Opens the pop-up for level 1 while the pistol hero does not yet own it; the level changes
    // only after the video has been requested.
    click("Cell_0_1");
    click("PopUpAdButton");
    // While the video plays the pistol hero reaches upgrade 2 (bought elsewhere, say).
    player().setMaxCharacterUpgrade(CharacterModelEnum::Model1,
                                    kivra::CharacterUpgradeEnum::Upgrade2);
    watch();
    EXPECT_EQ(player().getMaxCharacterUpgrade(CharacterModelEnum::Model1), 2);
    auto* cell = engine->find("UpgradeCell_0_1")->get_component<kivra::CharacterSelectCell>();
    // The outdated grant must not select the level 1 cell either.
    EXPECT_NE(cell->state, kivra::CellButtonStatus::SELECTED);
    // The grant itself never takes a level away either.
    cell->levelToBuy = 1;
    // Calls the grant directly, without a video, for level 1 while level 2 is owned. The level
    // must stay at 2.
    cell->performUpgrade();
    EXPECT_EQ(player().getMaxCharacterUpgrade(CharacterModelEnum::Model1), 2);
}

// The manager's request sends its event and shows nothing when no video is ready; the menu's
// control asks first and makes no request at all.
TEST_F(RewardTest, ARequestWhileNoVideoIsReadyShowsNothingAndGetsNoAnswer) {
    AdNetwork::ForceReady(false);
    kivra::AdManager::instance->showAdForCoin();
    watch();
    EXPECT_EQ(take_events(), std::vector<std::string>{"ShowAdForCoin"});
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
    click("AdCoinButton");
    watch();
    EXPECT_TRUE(take_events().empty());
    EXPECT_EQ(AdNetwork::VideosShown(), 0);
}

TEST_F(RewardTest, OneManagerAndOneHubLiveAcrossSceneLoads) {
    // Both pointers are taken in the menu that the constructor loaded. Loading MainMenu again
    // below is thus a second visit, and the counts of one show that it leaves no duplicates
    // behind.
    auto* manager = kivra::AdManager::instance.get();
    auto* hub = kivra::AdManagerHub::Instance();
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(hub, nullptr);
    load("Level1");
    load("MainMenu");
    EXPECT_EQ(kivra::AdManager::instance.get(), manager);
    EXPECT_EQ(kivra::AdManagerHub::Instance(), hub);
    EXPECT_EQ(engine->find_objects_of_type<kivra::AdManager>().size(), 1u);
    EXPECT_EQ(engine->find_objects_of_type<kivra::AdManagerHub>().size(), 1u);
}

}  // namespace
