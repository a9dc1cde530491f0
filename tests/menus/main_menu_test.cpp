#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/analytics_dispatcher.h"
#include "menus/app_rating.h"
#include "menus/main_menu_script.h"
#include "menus/rating_settings.h"
#include "menus/unlock_level.h"
#include "persistence/persistence_settings.h"
#include "platform/ui/image.h"
#include "platform/ui/menu_keys.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_rect.h"
#include "support/game_fixture.h"

namespace {

using engine::analytics::Event;
using engine::analytics::Value;

class MainMenuTest : public testing_support::GameTest {
  protected:
    // The rating settings outlive a test, so the defaults go back in here. Otherwise a host
    // installed by one test would reach the next.
    ~MainMenuTest() override { kivra::InstallRatingSettings(kivra::RatingSettings{}); }

    // Leaves the events in place, unlike take_events. The two calls to events() must give the same
    // container, or the iterators would not belong together.
    long count(const std::string& name) {
        return std::count_if(events().begin(), events().end(),
                             [&name](const Event& e) { return e.name == name; });
    }
    const std::string& coin_label() {
        return engine->find("CoinText")->get_component<engine::ui::Text>()->get_text();
    }
    // Runs frames until the scene is active, at most `limit` of them.
    bool reach(const std::string& scene, int limit = 120) {
        // The scene is looked at before each frame, so one that is already active costs no frame.
        // The comparison after the loop lets the last frame count too.
        for (int i = 0; i < limit && engine->active_scene_name() != scene; ++i) frames(1);
        return engine->active_scene_name() == scene;
    }
    // Opens the main menu with this level as the highest unlocked one.
    void open_with_unlocked(int level) {
        // The first load gives a running menu whose profile can be written, and the second starts
        // the menu again with that level already stored.
        load("MainMenu");
        // The cast checks no range, and the lock cases rely on that to store 0 and 6.
        player().setMaxLevelUnlocked(static_cast<kivra::LevelEnum>(level));
        load("MainMenu");
    }
};

TEST_F(MainMenuTest, AnnouncesItselfOnceAndShowsTheBalance) {
    load("MainMenu");
    EXPECT_EQ(count("MainMenuLoaded"), 1);
    frames(5);
    // Still one after more frames: the event belongs to the load and not to the frame update.
    EXPECT_EQ(count("MainMenuLoaded"), 1);
    EXPECT_EQ(coin_label(), "0");

    player().setCurrentCoins(1250);
    frames(1);
    EXPECT_EQ(coin_label(), "1250");
    // A negative amount takes coins away: 1250 - 250 leaves 1000.
    player().addCurrentCoins(-250);
    frames(1);
    EXPECT_EQ(coin_label(), "1000");
}

class LevelButtonTest : public MainMenuTest, public ::testing::WithParamInterface<int> {};

// Only the chosen level is unlocked as the highest, so its own button has no lock in the way.
TEST_P(LevelButtonTest, PlayStartsTheSelectedLevelThroughTheLoadingScene) {
    const int level = GetParam();
    open_with_unlocked(level);
    // Throws away the events of the two loads, so the indexes below count from the click on.
    take_events();

    click("LevelButton" + std::to_string(level));
    click("PlayButton");

    ASSERT_EQ(events().size(), 2u);
    const Event& from_to = events()[0];
    // The name ends in 0 for each level tested here. The target is in the "To" parameter, as text:
    // level 3 is sent as "3".
    EXPECT_EQ(from_to.name, "LoadSceneWithLoading_FromTo_0");
    ASSERT_EQ(from_to.params.size(), 2u);
    EXPECT_EQ(from_to.params[0].first, "To");
    EXPECT_EQ(from_to.params[0].second, Value(std::string(std::to_string(level))));
    // Only the key is compared, so the test does not depend on which version the application
    // reports.
    EXPECT_EQ(from_to.params[1].first, kivra::AnalyticsDispatcher::kAppVersionKey);
    const Event& to = events()[1];
    EXPECT_EQ(to.name, "LoadSceneWithLoading_" + std::to_string(level));
    ASSERT_EQ(to.params.size(), 1u);
    EXPECT_EQ(to.params[0].first, kivra::AnalyticsDispatcher::kAppVersionKey);

    // The change of scene takes effect in a frame, not in the click. The loading scene then needs
    // further frames, which reach allows for.
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "LoadingScene");
    EXPECT_TRUE(reach("Level" + std::to_string(level)));
}

INSTANTIATE_TEST_SUITE_P(Menu, LevelButtonTest, ::testing::Values(1, 3, 5),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

// The highest unlocked level, and whether quick play should be offered and start level 1 for it.
struct PlayDirectCase {
    int unlocked;
    bool starts;
};

class PlayDirectTest : public MainMenuTest, public ::testing::WithParamInterface<PlayDirectCase> {};

TEST_P(PlayDirectTest, QuickPlayOnlyForANewPlayer) {
    open_with_unlocked(GetParam().unlocked);
    frames(1);
    take_events();

    // Once it would do nothing, the control is not shown at all.
    EXPECT_EQ(engine->find("PlayDirectButton") != nullptr, GetParam().starts);
    if (GetParam().starts) {
        click("PlayDirectButton");
    } else {
        // A hidden button cannot be clicked, so the method is called directly. It must refuse by
        // itself and not rely on the button being hidden.
        engine->find_object_of_type<kivra::MainMenuScript>()->PlayDirect();
    }
    // Gives a requested change of scene the time to happen, so the check that the menu is still
    // active means something.
    frames(1);

    if (GetParam().starts) {
        EXPECT_EQ(take_events(), (std::vector<std::string>{"LoadSceneWithLoading_FromTo_0",
                                                           "LoadSceneWithLoading_1"}));
        EXPECT_EQ(engine->active_scene_name(), "LoadingScene");
        EXPECT_TRUE(reach("Level1"));
    } else {
        EXPECT_TRUE(take_events().empty());
        EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    }
}

INSTANTIATE_TEST_SUITE_P(Menu, PlayDirectTest,
                         ::testing::Values(PlayDirectCase{1, true}, PlayDirectCase{2, false},
                                           PlayDirectCase{3, false}),
                         [](const auto& info) {
                             return "Unlocked" + std::to_string(info.param.unlocked);
                         });

// The highest unlocked level stored in the profile, and the levels from 2 to 5 whose locks must
// then be gone.
struct LockCase {
    int unlocked;
    std::vector<int> hidden;  // lock overlays switched off
};

class UnlockLevelTest : public MainMenuTest, public ::testing::WithParamInterface<LockCase> {};

TEST_P(UnlockLevelTest, HidesTheLocksOfUnlockedLevelsAndTheOthersCannotBeChosen) {
    open_with_unlocked(GetParam().unlocked);
    auto* menu = engine->find_object_of_type<kivra::MainMenuScript>();
    ASSERT_NE(menu, nullptr);

    auto* unlock = engine->find_object_of_type<kivra::UnlockLevel>();
    ASSERT_NE(unlock, nullptr);
    // Indexed by level - 2, as level 1 has no lock. The locks come from the component's references
    // because a search by name would miss those switched off.
    const engine::Ref<engine::GameObject>* locks[] = {&unlock->levelLock2, &unlock->levelLock3,
                                                      &unlock->levelLock4, &unlock->levelLock5};
    const auto& hidden = GetParam().hidden;
    for (int level = 2; level <= 5; ++level) {
        const engine::GameObject* lock = locks[level - 2]->get();
        ASSERT_NE(lock, nullptr);
        EXPECT_EQ(lock->name(), "LevelLock" + std::to_string(level));
        const bool expect_hidden = std::find(hidden.begin(), hidden.end(), level) != hidden.end();
        // Reads the lock's own switch, so the state of its parents does not matter.
        EXPECT_EQ(lock->active_self(), !expect_hidden) << "LevelLock" << level;
        // A click on a locked level reaches its lock, not its button.
        menu->selectedLevel = -1;
        // Returns an empty text when the click arrived, and otherwise tells which object took it.
        // The selection was set to -1, which is no level, so a click that chose nothing can be
        // told from one that did.
        const std::string problem =
            engine::ui::click_control(*engine, "LevelButton" + std::to_string(level));
        if (expect_hidden) {
            EXPECT_EQ(problem, "");
            // Counted from 0: LevelButton3 sets 2.
            EXPECT_EQ(menu->selectedLevel, level - 1);
        } else {
            // The lock is a child of its button and lies over it, so the path names the button
            // first and then the lock that took the click.
            EXPECT_NE(problem.find("went to 'Canvas/LevelButton" + std::to_string(level) +
                                   "/LevelLock" + std::to_string(level) + "'"),
                      std::string::npos)
                << problem;
            EXPECT_EQ(menu->selectedLevel, -1);
        }
    }
    click("LevelButton1");  // level 1 has no lock
    EXPECT_EQ(menu->selectedLevel, 0);
}

// 0 and 6 lie outside the five levels, and both leave all four locks shown. A level above the
// range does not count as everything unlocked.
INSTANTIATE_TEST_SUITE_P(Menu, UnlockLevelTest,
                         ::testing::Values(LockCase{1, {}}, LockCase{2, {2}}, LockCase{3, {2, 3}},
                                           LockCase{4, {2, 3, 4}}, LockCase{5, {2, 3, 4, 5}},
                                           LockCase{0, {}}, LockCase{6, {}}));

TEST_F(MainMenuTest, TheUpgradeMenuOpensOverTheMenuReadyToUseAndCloses) {
    // With all levels unlocked no lock covers LevelButton2, so when its click fails below, the
    // upgrade menu must be what stopped it.
    open_with_unlocked(5);
    EXPECT_EQ(engine->find("UpgradeMenu"), nullptr);  // closed at the start
    // The cells sit inside the closed menu and cannot be found either, which shows that they are
    // not left active on their own.
    EXPECT_EQ(engine->find("Cell_1_0"), nullptr);

    click("UpgradeMenuButton");
    ASSERT_NE(engine->find("UpgradeMenu"), nullptr);
    // Its cells are in their states at once: the shotgun hero is on sale, too dear for 0 coins.
    click("Cell_1_0");
    EXPECT_NE(engine->find("NotEnoughCoinsPopUp"), nullptr);
    // The pop-up lies over the cells, the menu over the main menu.
    EXPECT_NE(engine::ui::click_control(*engine, "Cell_0_1")
                  .find("went to 'Canvas/UpgradeMenu/"
                        "NotEnoughCoinsPopUp'"),
              std::string::npos);
    // The pop-up has to go first, or the next click could land on it instead of on the upgrade
    // menu.
    click("ClosePopUpButton");
    EXPECT_NE(
        engine::ui::click_control(*engine, "LevelButton2").find("went to 'Canvas/UpgradeMenu'"),
        std::string::npos);

    click("CloseUpgradeMenuButton");
    EXPECT_EQ(engine->find("UpgradeMenu"), nullptr);
    // The same button that was covered a moment ago takes the click again once the menu is closed.
    click("LevelButton2");
    EXPECT_EQ(engine->find_object_of_type<kivra::MainMenuScript>()->selectedLevel, 1);
}

TEST_F(MainMenuTest, TheChosenLevelIsShownChosenAndPlayNamesIt) {
    open_with_unlocked(3);
    auto* menu = engine->find_object_of_type<kivra::MainMenuScript>();
    // 1 comes before 3 so that the second round also shows the first choice losing its colour.
    // Both are within the three unlocked levels.
    for (int chosen : {1, 3}) {
        SCOPED_TRACE(chosen);
        click("LevelButton" + std::to_string(chosen));
        frames(1);
        for (int n = 1; n <= 5; ++n) {
            const auto& color = engine->find("LevelButton" + std::to_string(n))
                                    ->get_component<engine::ui::Button>()
                                    ->color;
            // Compares two truth values, so it fails both when the chosen button lacks the colour
            // and when another one has it.
            EXPECT_EQ(color == menu->chosenColor, n == chosen) << n;
        }
        EXPECT_EQ(engine->find("PlayButton")->get_component<engine::ui::Text>()->text,
                  "Play level " + std::to_string(chosen));
    }
    // (The boost videos start the selected level: the ad manager's tests.)
}

TEST_F(MainMenuTest, TheBackKeyClosesThePopUpTheHeroesAndTheSettingsFirst) {
    load("MainMenu");
    // One press of the key, with frames for the menu to react. Each call is expected to close a
    // single layer, the topmost.
    auto back = [this] {
        engine->input().queue_press(engine::Key::Escape);
        frames(2);
    };
    click("SettingsButton");
    ASSERT_NE(engine->find("SettingsPanel"), nullptr);
    back();
    EXPECT_EQ(engine->find("SettingsPanel"), nullptr);

    click("UpgradeMenuButton");
    ASSERT_NE(engine->find("UpgradeMenu"), nullptr);
    // The pop-up is switched off and a search by name would give null, so it is looked up among
    // all objects and shown without a purchase.
    for (engine::GameObject* o : engine->all_objects())
        if (o->name() == "NotEnoughCoinsPopUp") o->set_active(true);
    back();
    EXPECT_EQ(engine->find("NotEnoughCoinsPopUp"), nullptr) << "the pop-up first";
    EXPECT_NE(engine->find("UpgradeMenu"), nullptr);
    back();
    EXPECT_EQ(engine->find("UpgradeMenu"), nullptr);
    back();  // nothing open: nothing happens
    EXPECT_EQ(engine->active_scene_name(), "MainMenu");
    // On the bare menu the key must not end the game either.
    EXPECT_FALSE(engine->quit_requested());
}

TEST_F(MainMenuTest, TheArrowKeysMoveBetweenTheControlsAndEnterPressesOne) {
    open_with_unlocked(3);
    auto* keys = engine->find_object_of_type<engine::ui::MenuKeys>();
    auto* menu = engine->find_object_of_type<kivra::MainMenuScript>();
    ASSERT_NE(keys, nullptr);
    auto press = [this](engine::Key k) {
        engine->input().queue_press(k);
        frames(2);
    };
    press(engine::Key::Down);
    ASSERT_NE(keys->focused.get(), nullptr) << "the first press focuses a control";
    // Which control the first press focuses is left open, so the focus is set by hand to give the
    // next steps a known start.
    keys->focused = engine->find("LevelButton1");
    press(engine::Key::Right);
    ASSERT_EQ(keys->focused.get(), engine->find("LevelButton2"));
    press(engine::Key::Right);
    EXPECT_EQ(keys->focused.get(), engine->find("LevelButton3"));
    press(engine::Key::Enter);
    // The focus had reached LevelButton3, and Enter selects it as a click would: index 2.
    EXPECT_EQ(menu->selectedLevel, 2);
    press(engine::Key::Right);
    // Only says where the focus must not go. As it may have moved elsewhere, it is put back on
    // LevelButton3 before the next press.
    EXPECT_NE(keys->focused.get(), engine->find("LevelButton4")) << "level 4 is locked";
    keys->focused = engine->find("LevelButton3");
    press(engine::Key::Down);
    EXPECT_EQ(keys->focused.get(), engine->find("PlayButton"));
    press(engine::Key::Enter);
    frames(2);
    EXPECT_EQ(engine->active_scene_name(), "LoadingScene") << "Enter pressed Play";
}

// Down from any level button goes through the menu in reading order: the Play button, the quick
// play, then the video row (to the one below); Up comes back the same way.
TEST_F(MainMenuTest, TheArrowKeysReachEveryControlInReadingOrder) {
    open_with_unlocked(1);
    auto* keys = engine->find_object_of_type<engine::ui::MenuKeys>();
    ASSERT_NE(keys, nullptr);
    auto press = [this](engine::Key k) {
        engine->input().queue_press(k);
        frames(2);
    };
    auto name = [&] {
        engine::GameObject* f = keys->focused.get();
        return f != nullptr ? f->name() : std::string("(none)");
    };
    for (const char* start : {"LevelButton1", "LevelButton3", "LevelButton5"}) {
        SCOPED_TRACE(start);
        keys->focused = engine->find(start);
        ASSERT_NE(keys->focused.get(), nullptr);
        std::vector<std::string> path;
        for (int i = 0; i < 3; ++i) {
            press(engine::Key::Down);
            path.push_back(name());
        }
        EXPECT_EQ(path,
                  (std::vector<std::string>{"PlayButton", "PlayDirectButton", "AdHealthButton"}));
        press(engine::Key::Up);
        EXPECT_EQ(name(), "PlayDirectButton");
    }
    keys->focused = engine->find("AdHealthButton");
    press(engine::Key::Left);
    EXPECT_EQ(name(), "AdAmmoButton");
    press(engine::Key::Right);
    press(engine::Key::Right);
    EXPECT_EQ(name(), "AdGrenadeButton");
}

TEST_F(MainMenuTest, TheSettingsStandOnAnOpaqueCardCoveringTheMenuBehindTheTitle) {
    load("MainMenu");
    click("SettingsButton");
    engine::GameObject* card = engine->find("SettingsCard");
    ASSERT_NE(card, nullptr);
    EXPECT_FLOAT_EQ(card->get_component<engine::ui::Image>()->color.a, 1.0f);
    // Edges that touch still count as covered, so a control may reach right up to the card's
    // border.
    const auto covers = [](const engine::ui::Rect& outer, const engine::ui::Rect& inner) {
        return inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.width <= outer.x + outer.width &&
               inner.y + inner.height <= outer.y + outer.height;
    };
    const engine::ui::Rect c = engine::ui::screen_rect(*card);
    for (const char* name :
         {"SettingsTitle", "SoundToggle", "MusicToggle", "UsageDataToggle", "CloseSettingsButton"})
        EXPECT_TRUE(covers(c, engine::ui::screen_rect(*engine->find(name)))) << name;
    // The menu's subtitle lies under the title: the card hides it.
    const engine::ui::Rect sub = engine::ui::screen_rect(*engine->find("Subtitle"));
    const engine::ui::Rect title = engine::ui::screen_rect(*engine->find("SettingsTitle"));
    // Two spans overlap when each starts before the other ends. With a title from 10 to 30 and a
    // subtitle from 25 to 40, 25 < 30 and 10 < 40 both hold. Without an overlap the check after it
    // would prove little.
    EXPECT_TRUE(sub.y < title.y + title.height && title.y < sub.y + sub.height);
    // Takes the title's width and the subtitle's height: the strip where the two meet, not the
    // whole width of the subtitle.
    EXPECT_TRUE(covers(c, {title.x, sub.y, title.width, sub.height}));
}

TEST_F(MainMenuTest, TheHeroesShowTheBalanceAndEachCellsStateAndGiftInWords) {
    load("MainMenu");
    player().setCurrentCoins(120);
    click("UpgradeMenuButton");
    frames(1);
    const auto text_of = [this](const std::string& cell, const char* label) {
        return engine->find(cell)->find_child(label)->get_component<engine::ui::Text>()->text;
    };
    EXPECT_EQ(engine->find("UpgradeCoinText")->get_component<engine::ui::Text>()->text,
              "Coins: 120");
    struct Case {
        const char* cell;
        const char* state;
        const char* gives;
        const char* button;  // empty: no button shown
    };
    const Case cases[] = {
        {"UpgradeCell_0_0", "Selected", "The hero", ""},
        {"UpgradeCell_0_1", "On sale", "+50 health", "$150"},
        {"UpgradeCell_0_2", "Locked", "Shotgun", ""},
        {"UpgradeCell_1_0", "On sale", "The hero", "$500"},
        {"UpgradeCell_2_3", "Locked", "Gatling", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_EQ(text_of(c.cell, "StateLabel"), c.state);
        EXPECT_EQ(text_of(c.cell, "GivesLabel"), c.gives);
        engine::GameObject* button = engine->find(c.cell)->find_child(
            std::string("Cell_") + std::string(c.cell).substr(std::string("UpgradeCell_").size()));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->active_self(), *c.button != '\0');
        if (*c.button != '\0') {
            EXPECT_EQ(button->get_component<engine::ui::Text>()->text, c.button);
        }
    }
    // The balance is not hidden under the roster: it is drawn after the top bar behind it.
    const auto order = engine::ui::draw_order(*engine);
    const auto coin = std::find(order.begin(), order.end(), engine->find("UpgradeCoinText"));
    const auto bar = std::find(order.begin(), order.end(), engine->find("TopBar"));
    ASSERT_NE(coin, order.end());
    EXPECT_GT(coin - order.begin(), bar - order.begin());
}

TEST_F(MainMenuTest, RatingPageOpensOnlyAfterTheFirstFrame) {
    load("MainMenu");
    engine->application().identifier = "org.example.shooter";
    auto& rating = engine->create_object("Rating").add_component<kivra::AppRating>();

    // Called before the component has had a frame, when it has no page yet: it logs a warning and
    // opens nothing.
    rating.OpenRatingPage();
    EXPECT_TRUE(
        engine::log().contains(engine::LogLevel::Warning, "Unable to open URL, invalid OS"));
    EXPECT_TRUE(opened.empty());

    frames(1);
    // Takes the host from default settings instead of spelling it out, so the test follows a
    // change of the default.
    const std::string page = "https://" + kivra::RatingSettings{}.store_host +
                             "/store/apps/details?id=org.example.shooter";
    EXPECT_EQ(rating.page(), page);
    rating.OpenRatingPage();
    // One address in total, which also shows that the early call did not open its page later.
    EXPECT_EQ(opened, std::vector<std::string>{page});
}

TEST_F(MainMenuTest, AConfiguredStoreHostChangesTheAddress) {
    // Installed before the component exists, so the host is in place by the first frame, after
    // which the page can be opened.
    kivra::InstallRatingSettings(kivra::RatingSettings{"store.example.org"});
    load("MainMenu");
    auto& rating = engine->create_object("Rating").add_component<kivra::AppRating>();
    frames(1);

    rating.OpenRatingPage();

    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://store.example.org/store/apps/details?id=" +
                             engine->application().identifier);
}

// A label for the test's name, which GoogleTest limits to letters, digits and underscores, and the
// host that must be refused.
struct HostCase {
    const char* name;
    const char* host;
};

class BadStoreHostTest : public MainMenuTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(BadStoreHostTest, IsRefusedAndTheAddressStays) {
    // A valid host other than the default goes in first. A refusal that cleared or reset the
    // settings would then show in the last check.
    kivra::InstallRatingSettings(kivra::RatingSettings{"store.example.org"});
    try {
        kivra::InstallRatingSettings(kivra::RatingSettings{GetParam().host});
        // Records the failure and returns from the test without throwing, so the handler below
        // does not swallow it.
        FAIL() << "accepted '" << GetParam().host << "'";
    } catch (const kivra::ConfigError& e) {
        // The message must name the setting, so that whoever configured it can find the entry.
        EXPECT_NE(std::string(e.what()).find("rating.store_host"), std::string::npos) << e.what();
    }
    EXPECT_EQ(kivra::CurrentRatingSettings().store_host, "store.example.org");
}

INSTANTIATE_TEST_SUITE_P(
    Menu, BadStoreHostTest,
    ::testing::Values(HostCase{"Empty", ""}, HostCase{"Path", "store.example.org/evil"},
                      HostCase{"Query", "store.example.org?id=x"},
                      HostCase{"InnerSpace", "store example.org"},
                      HostCase{"LeadingSpace", " store.example.org"},
                      HostCase{"OtherHostFirst", "evil.example/store.example.org"},
                      HostCase{"Fragment", "store.example.org#top"},
                      HostCase{"UserInfo", "me@store.example.org"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
