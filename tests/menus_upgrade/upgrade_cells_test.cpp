#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "menus/character_level_selector.h"
#include "menus/character_select_cell.h"
#include "menus/upgrade_menu_model_selector.h"
#include "persistence/persistence_manager.h"
#include "platform/render/shape.h"
#include "platform/ui/animator.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "scenes/figure.h"
#include "scenes/scene_kit.h"
#include "scenes/upgrade_menu.h"
#include "support/game_fixture.h"

namespace kivra {

// Lives in the enum's own namespace so that gtest finds it by argument-dependent lookup and prints
// a state's name in failures instead of raw bytes.
void PrintTo(CellButtonStatus status, std::ostream* os) {
    // Indexed by the enum's numeric value, so the order here has to follow the enumerators; a
    // value outside 0 to 4 prints "?" rather than reading past the array.
    static const char* const names[] = {"INACTIVE", "ACTIVE", "READY_PURCHASE", "SELECTED",
                                        "PURCHASED"};
    const int i = static_cast<int>(status);
    *os << (i >= 0 && i < 5 ? names[i] : "?");
}

}  // namespace kivra

namespace {

using kivra::CellButtonStatus;
using kivra::CharacterModelEnum;
using kivra::CharacterSelectCell;
using kivra::CharacterType;
using kivra::CharacterUpgradeEnum;

// Three-letter names keep the expected grids readable as tables: a row is a hero, a column a
// level. The rows follow one pattern: levels below the highest owned are OWN, the highest is SEL
// or ACT, the next is BUY and the rest are INA. A hero not yet bought has BUY at level 0 and INA
// after it.
constexpr auto INA = CellButtonStatus::INACTIVE;
constexpr auto ACT = CellButtonStatus::ACTIVE;
constexpr auto BUY = CellButtonStatus::READY_PURCHASE;
constexpr auto SEL = CellButtonStatus::SELECTED;
constexpr auto OWN = CellButtonStatus::PURCHASED;

using Cells = std::array<std::array<CellButtonStatus, 4>, 3>;

// A fresh profile: the pistol hero owned and selected, the others on sale.
constexpr Cells kFresh{{{SEL, BUY, INA, INA}, {BUY, INA, INA, INA}, {BUY, INA, INA, INA}}};

// A scene that holds nothing but the profile's manager and the upgrade menu, built the way the
// main menu builds it (inside a building step, before the scene is loaded), and an empty scene to
// leave it for.
class UpgradeCellsTest : public testing_support::GameTest {
  protected:
    // Clears the log first, because TearDown counts the errors in it and entries left by an
    // earlier test would fail this one.
    UpgradeCellsTest() {
        engine::log().clear();
        engine::BuildList list;
        // The lambda holds its own shared pointer to the menu record. The step fills that record
        // on a load, long after this constructor has returned, and the fixture reads the result
        // through the same record.
        list.add("Upgrades", [built = built_](engine::SceneBuild& build) {
            build.step([built] {
                // The manager is created ahead of the menu, so it already exists while the menu is
                // being built.
                engine::Engine::get()
                    .create_object("PersistenceManager")
                    .add_component<kivra::PersistenceManager>();
                auto& canvas = kivra::scenes::ui_fill("Canvas", nullptr);
                *built = kivra::scenes::build_upgrade_menu(canvas);
            });
        });
        list.add("Elsewhere", [](engine::SceneBuild& build) {
            build.step([] { engine::Engine::get().create_object("Nothing"); });
        });
        engine->set_build_list(std::move(list));
    }

    // A callback that threw is logged, not raised.
    void TearDown() override { EXPECT_EQ(engine::log().count(engine::LogLevel::Error), 0u); }

    // Enters the scene, opens the menu (closed at the start) and runs a frame.
    void open() {
        // Loading builds a new menu, and the check that its root starts inactive proves that the
        // activation below is what opens it. The frame afterwards lets the newly enabled
        // components run before a test looks at them.
        load("Upgrades");
        EXPECT_FALSE(menu().root->active_self());
        menu().root->set_active(true);
        frames(1);
    }
    // Enters the menu on a profile that `edit` has changed from the first-start one.
    template <class F>
    void open_with(F edit) {
        // The first open is needed to have a player to edit. The menu on screen was set up from
        // the old profile, so the scene is loaded a second time for the cells to be derived from
        // the edited one; the edits have to survive that load.
        open();
        edit(player());
        open();
    }

    kivra::scenes::UpgradeMenu& menu() { return *built_; }
    // The reference belongs to the menu of the latest load, so take it again after open() or
    // load().
    CharacterSelectCell& cell(int hero, int level) {
        return *menu().cells[static_cast<std::size_t>(hero)][static_cast<std::size_t>(level)];
    }
    kivra::CharacterLevelSelector& roster() { return *cell(0, 0).charLevelSelector; }
    kivra::UpgradeMenuModelSelector& preview() { return *menu().preview; }
    // What the animator was last told, which can lag behind the preview's weaponType; tests
    // compare the two separately.
    int animated_pose() { return preview().modelAnimator->GetInteger("WeaponType"); }
    bool pop_up_shown() { return menu().popUp->active_self(); }
    // Names come in the order of upgradesList, so the expected lists in the tests depend on that
    // order too.
    std::vector<std::string> shown_props() {
        std::vector<std::string> names;
        for (const auto& item : preview().upgradesList) {
            if (item->game_object().active_self()) names.push_back(item->game_object().name());
        }
        return names;
    }

    // Every cell's state and what it shows: the button only when it can be pressed, with its
    // caption and one action, and the background of its state.
    void expect_cells(const Cells& expected) {
        for (int h = 0; h < 3; ++h) {
            for (int l = 0; l < 4; ++l) {
                const auto want =
                    expected[static_cast<std::size_t>(h)][static_cast<std::size_t>(l)];
                CharacterSelectCell& c = cell(h, l);
                SCOPED_TRACE("Cell_" + std::to_string(h) + "_" + std::to_string(l));
                EXPECT_EQ(c.state, want);
                const engine::GameObject& button = c.upgradeButton->game_object();
                const bool pressable = want == ACT || want == BUY;
                EXPECT_EQ(button.active_self(), pressable);
                if (pressable) {
                    EXPECT_EQ(c.upgradeButton->listener_count(), 1u);
                }
                const std::string& caption = c.upgradeButtonText->get_text();
                if (want == ACT) {
                    EXPECT_EQ(caption, "Select");
                } else if (want == BUY) {
                    EXPECT_EQ(caption, "$" + std::to_string(c.upgradeValue));
                }
                const engine::ui::Color& background = c.backgroundImage->color;
                if (want == INA) {
                    EXPECT_EQ(background, c.cellDisabledColor);
                } else if (want == OWN) {
                    EXPECT_EQ(background, c.cellPurchasedColor);
                } else if (pressable) {
                    EXPECT_EQ(background, c.cellActiveColor);
                }
                if (want == SEL) {
                    EXPECT_EQ(roster().currentSelectedCharCell.get(), &c);
                }
            }
        }
    }

  private:
    std::shared_ptr<kivra::scenes::UpgradeMenu> built_ =
        std::make_shared<kivra::scenes::UpgradeMenu>();
};

// The profile's starting state, which other tests take as their baseline through kFresh.
TEST_F(UpgradeCellsTest, AFreshProfileOwnsAndSelectsOnlyThePistolHero) {
    open();

    expect_cells(kFresh);
    EXPECT_EQ(cell(1, 0).upgradeButton->game_object().name(), "Cell_1_0");
    EXPECT_FALSE(pop_up_shown());
    EXPECT_EQ(preview().weaponType, 0);
    EXPECT_EQ(shown_props(), std::vector<std::string>{"Prop_0_0"});
    // The shared instance must be the preview of the menu just built.
    EXPECT_EQ(kivra::UpgradeMenuModelSelector::SharedInstance(), &preview());
}

// One purchase attempt on the second hero's level 0, described relative to the price so that the
// cases stay valid when the scene's prices change.
struct BuyCase {
    const char* name;
    int price;  // -1: the scene's price
    int spare;  // balance minus price
    bool bought;
};

void PrintTo(const BuyCase& c, std::ostream* os) {
    *os << c.name;
}

class BuyHeroTest : public UpgradeCellsTest, public ::testing::WithParamInterface<BuyCase> {};

// Checks both outcomes of a purchase in full: coins, unlock, selection, pop-up, cells and preview.
// A refused purchase must leave all of them as they were apart from the pop-up.
TEST_P(BuyHeroTest, BuysTheHeroOnlyWhenTheBalanceCoversThePrice) {
    const BuyCase& c = GetParam();
    open();
    CharacterSelectCell& shotgun = cell(1, 0);
    if (c.price >= 0) {
        shotgun.upgradeValue = c.price;
        // Puts the cell in its purchase state again with the replaced price before it is clicked.
        shotgun.SetCellAsReadyToPurchase();
    }
    // Read after the override, so the sums below use the price actually in force. OneCoinShort
    // gives a balance of price - 1 and is refused; ExactBalance gives the price itself and ends at
    // 0 coins.
    const int price = shotgun.upgradeValue;
    const int balance = price + c.spare;
    player().setCurrentCoins(balance);

    click("Cell_1_0");

    if (c.bought) {
        EXPECT_EQ(player().getCurrentCoins(), balance - price);
        EXPECT_TRUE(player().getCharacterModelUnlocked(CharacterModelEnum::Model2));
        // A bought hero starts at level 0, which is why its row becomes SEL, BUY, INA, INA.
        EXPECT_EQ(player().getMaxCharacterUpgrade(CharacterModelEnum::Model2), 0);
        // Buying also selects: the pistol hero drops from SEL to ACT without a second click.
        EXPECT_EQ(player().getSelectedCharacterModel(), CharacterModelEnum::Model2);
        EXPECT_FALSE(pop_up_shown());
        expect_cells({{{ACT, BUY, INA, INA}, {SEL, BUY, INA, INA}, {BUY, INA, INA, INA}}});
        EXPECT_EQ(shown_props(), std::vector<std::string>{"Prop_1_0"});
        EXPECT_EQ(preview().weaponType, 1);
    } else {
        EXPECT_TRUE(pop_up_shown());
        EXPECT_EQ(player().getCurrentCoins(), balance);
        EXPECT_FALSE(player().getCharacterModelUnlocked(CharacterModelEnum::Model2));
        EXPECT_EQ(player().getSelectedCharacterModel(), CharacterModelEnum::Model1);
        expect_cells(kFresh);
        EXPECT_EQ(shown_props(), std::vector<std::string>{"Prop_0_0"});

        // Closing the pop-up must not retry the purchase or alter a cell.
        click("ClosePopUpButton");
        EXPECT_FALSE(pop_up_shown());
        expect_cells(kFresh);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, BuyHeroTest,
                         ::testing::Values(BuyCase{"WithCoinsToSpare", -1, 7, true},
                                           BuyCase{"ExactBalance", -1, 0, true},
                                           BuyCase{"OneCoinShort", -1, -1, false},
                                           BuyCase{"FreeFromAnEmptyPurse", 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Selects an upgraded hero, leaves for another scene and comes back, so the selection can only
// have come from the profile and not from the old menu's objects.
TEST_F(UpgradeCellsTest, TheSelectedHeroIsSelectedAgainWhenTheMenuIsEnteredAgain) {
    open_with([](kivra::PersistencePlayer& p) {
        p.setCharacterModelUnlocked(CharacterModelEnum::Model3, true);
        p.setMaxCharacterUpgrade(CharacterModelEnum::Model3, CharacterUpgradeEnum::Upgrade1);
    });
    // Hero 2 is unlocked with level 1 as its highest: level 0 is below it and OWN, level 1 can be
    // selected, level 2 is for sale. The pistol hero stays selected because the edit did not touch
    // the selection.
    expect_cells({{{SEL, BUY, INA, INA}, {BUY, INA, INA, INA}, {OWN, ACT, BUY, INA}}});

    click("Cell_2_1");
    expect_cells({{{ACT, BUY, INA, INA}, {BUY, INA, INA, INA}, {OWN, SEL, BUY, INA}}});
    load("Elsewhere");
    open();

    expect_cells({{{ACT, BUY, INA, INA}, {BUY, INA, INA, INA}, {OWN, SEL, BUY, INA}}});
    EXPECT_EQ(player().getSelectedCharacterModel(), CharacterModelEnum::Model3);
    // The old preview went with its scene, so the shared instance has to point at the new one.
    EXPECT_EQ(kivra::UpgradeMenuModelSelector::SharedInstance(), &preview());
    EXPECT_EQ(shown_props(), (std::vector<std::string>{"Prop_2_0", "Prop_2_1"}));
}

// The same button first buys and later selects. Clicking away and back shows that the buying
// action was replaced and not merely added to.
TEST_F(UpgradeCellsTest, EachClickDoesOneThing) {
    open();
    player().setCurrentCoins(2000);
    const int price = cell(1, 0).upgradeValue;

    click("Cell_1_0");  // buys the shotgun hero
    click("Cell_0_0");  // back to the pistol hero
    EXPECT_EQ(player().getSelectedCharacterModel(), CharacterModelEnum::Model1);
    click("Cell_1_0");  // now only selects

    // The price is taken once although the cell was clicked twice.
    EXPECT_EQ(player().getCurrentCoins(), 2000 - price);
    EXPECT_EQ(player().getSelectedCharacterModel(), CharacterModelEnum::Model2);
    expect_cells({{{ACT, BUY, INA, INA}, {SEL, BUY, INA, INA}, {BUY, INA, INA, INA}}});
    EXPECT_FALSE(engine::ui::click_button(*engine, "Cell_1_0")) << "a selected cell has no button";
    EXPECT_FALSE(engine::ui::click_button(*engine, "Cell_1_2")) << "an inactive cell has no button";
}

// Pins the order inside an upgrade purchase: the preview is given its pose from the old level,
// then the level goes up. The pose therefore lags one step until the hero is selected again.
TEST_F(UpgradeCellsTest, ThePoseOfAnUpgradeBoughtIsTakenBeforeTheLevelRises) {
    open_with([](kivra::PersistencePlayer& p) {
        p.setMaxCharacterUpgrade(CharacterModelEnum::Model1, CharacterUpgradeEnum::Upgrade1);
        p.setCharacterModelUnlocked(CharacterModelEnum::Model3, true);
        p.setCurrentCoins(1000);
    });
    expect_cells({{{OWN, SEL, BUY, INA}, {BUY, INA, INA, INA}, {ACT, BUY, INA, INA}}});

    click("Cell_0_2");
    EXPECT_EQ(player().getMaxCharacterUpgrade(CharacterModelEnum::Model1), 2);
    EXPECT_EQ(player().getCurrentCoins(), 1000 - cell(0, 2).upgradeValue);
    expect_cells({{{OWN, OWN, SEL, BUY}, {BUY, INA, INA, INA}, {ACT, BUY, INA, INA}}});
    // Hero 0 has pose 0 at level 1 and pose 1 at level 2. The purchase raised it to level 2, yet
    // the pose is still that of level 1.
    EXPECT_EQ(preview().weaponType, 0);

    // Selecting another hero and returning makes the preview work out the pose again, now from
    // level 2, which gives 1.
    click("Cell_2_0");
    EXPECT_EQ(preview().weaponType, 2);
    click("Cell_0_2");
    EXPECT_EQ(preview().weaponType, 1);

    // The animator hears of the pose only when the preview is enabled again.
    EXPECT_EQ(animated_pose(), 0);
    preview().game_object().set_active(false);
    preview().game_object().set_active(true);
    EXPECT_EQ(animated_pose(), 1);
}

// A hero, its highest level and the weapon pose expected for them.
struct PoseCase {
    int hero;
    int level;
    int pose;
};

void PrintTo(const PoseCase& c, std::ostream* os) {
    *os << "hero " << c.hero << " level " << c.level;
}

class PoseTest : public UpgradeCellsTest, public ::testing::WithParamInterface<PoseCase> {};

// Sets hero and level in the profile before the menu opens, so the pose is derived on entry and
// not by a click. Here the animator must agree with the preview, since the preview is enabled
// after the profile has been set.
TEST_P(PoseTest, TheSelectedHeroAndItsLevelGiveThePose) {
    const PoseCase& c = GetParam();
    open_with([&c](kivra::PersistencePlayer& p) {
        // Heroes and levels are converted straight from the grid's indices, so the enum values
        // must count from 0 in the same order as the rows and columns.
        const auto model = static_cast<CharacterModelEnum>(c.hero);
        p.setCharacterModelUnlocked(model, true);
        p.setMaxCharacterUpgrade(model, static_cast<CharacterUpgradeEnum>(c.level));
        p.setSelectedCharacterModel(model);
    });

    EXPECT_EQ(cell(c.hero, c.level).state, SEL);
    EXPECT_EQ(preview().weaponType, c.pose);
    EXPECT_EQ(animated_pose(), c.pose);
}

// The pose starts at the hero's index and goes up by one at a level that differs by hero: hero 0
// changes between levels 1 and 2, while heroes 1 and 2 change between levels 2 and 3.
INSTANTIATE_TEST_SUITE_P(Cells, PoseTest,
                         ::testing::Values(PoseCase{0, 0, 0}, PoseCase{0, 1, 0}, PoseCase{0, 2, 1},
                                           PoseCase{0, 3, 1}, PoseCase{1, 2, 1}, PoseCase{1, 3, 2},
                                           PoseCase{2, 2, 2}, PoseCase{2, 3, 3}));

struct PropCase {
    int hero;
    int level;
    std::vector<std::string> shown;
};

void PrintTo(const PropCase& c, std::ostream* os) {
    *os << "hero " << c.hero << " level " << c.level;
}

class PropTest : public UpgradeCellsTest, public ::testing::WithParamInterface<PropCase> {};

// Calls the preview directly, without clicks or profile edits, so levels beyond the grid can be
// tried as well.
TEST_P(PropTest, ShowsThePropsOfTheHeroWhoseRangeHoldsTheLevel) {
    const PropCase& c = GetParam();
    open();

    preview().SelectCharWithLevel(static_cast<CharacterType>(c.hero), c.level);

    EXPECT_EQ(shown_props(), c.shown);
}

// The base prop shows from level 0 to 3. For hero 0 the second prop covers levels 1 and 2 and the
// third replaces it at level 3. Level 4 lies outside all of hero 2's ranges, so even its base prop
// is hidden.
INSTANTIATE_TEST_SUITE_P(Cells, PropTest,
                         ::testing::Values(PropCase{0, 0, {"Prop_0_0"}},
                                           PropCase{0, 1, {"Prop_0_0", "Prop_0_1"}},
                                           PropCase{0, 2, {"Prop_0_0", "Prop_0_1"}},
                                           PropCase{0, 3, {"Prop_0_0", "Prop_0_2"}},
                                           PropCase{1, 3, {"Prop_1_0", "Prop_1_2"}},
                                           PropCase{2, 1, {"Prop_2_0", "Prop_2_1"}},
                                           PropCase{2, 4, {}}));

// ---- The preview's hero -----------------------------------------------------------------------

// The preview's figure of a hero, posed as the window poses it before drawing.
class PreviewFigureTest : public UpgradeCellsTest {
  protected:
    using GameObject = engine::GameObject;

    // The prop `p` of `hero`, shown or not.
    GameObject& prop(int hero, int p) {
        const std::string name = "Prop_" + std::to_string(hero) + "_" + std::to_string(p);
        for (const auto& item : preview().upgradesList) {
            if (item->game_object().name() == name) return item->game_object();
        }
        // A reference has to be returned even when nothing matches, so the failure is recorded and
        // the props' parent stands in.
        ADD_FAILURE() << "no " << name;
        return *preview().upgradesList.front()->game_object().parent();
    }
    // The figure hangs under the hero's base prop, number 0, whatever level is shown. A missing
    // part is not checked here; the first figure test asserts that they exist.
    GameObject& part(int hero, const char* name) {
        return *prop(hero, 0).find_child("Figure")->find_child(name);
    }
    // The world position of an end (+1 the shape's +y end, -1 its -y end) of a figure's part.
    glm::vec3 end_of(int hero, const char* name, float end) {
        const GameObject& o = part(hero, name);
        const auto* s = o.get_component<engine::render::Shape>();
        return glm::vec3(o.world_matrix() * glm::vec4(0.0f, end * s->size.y * 0.5f, 0.0f, 1.0f));
    }
    // How far `at` lies outside the box of `o`'s shape (0 inside).
    static float outside(const GameObject& o, const glm::vec3& at) {
        const glm::vec3 local = glm::vec3(glm::inverse(o.world_matrix()) * glm::vec4(at, 1.0f));
        const glm::vec3 half = o.get_component<engine::render::Shape>()->size * 0.5f;
        return glm::length(glm::max(glm::abs(local) - half, glm::vec3(0.0f)));
    }
    // Shows `hero` with the weapon of `pose`, runs a frame and poses the figure.
    kivra::scenes::Figure& show(int hero, int pose) {
        preview().SelectCharWithLevel(static_cast<CharacterType>(hero), 0);
        preview().weaponType = pose;
        preview().modelAnimator->SetInteger("WeaponType", pose);
        frames(1);
        return pose_now(hero);
    }
    // Has to follow the frame it belongs to, since the figure is posed for the engine's current
    // time.
    kivra::scenes::Figure& pose_now(int hero) {
        auto* figure = prop(hero, 0).find_child("Figure")->get_component<kivra::scenes::Figure>();
        figure->pose(engine->time().time);
        return *figure;
    }
};

TEST_F(PreviewFigureTest, EachHeroIsItsArticulatedFigureWithThePosesWeaponInBothHands) {
    open();
    // Indexed by pose number, so the order matters: pose 2 must show the rifle and hide the other
    // three.
    const char* const weapons[] = {"Pistol", "Shotgun", "Rifle", "Gatling"};
    for (int hero = 0; hero < 3; ++hero) {
        GameObject& figure_prop = prop(hero, 0);
        SCOPED_TRACE(figure_prop.name());
        // The plain body is hidden for the figure's parts, which stand under the head.
        GameObject* figure = figure_prop.find_child("Figure");
        ASSERT_NE(figure, nullptr);
        EXPECT_FALSE(
            figure_prop.find_child("Body")->get_component<engine::render::Shape>()->visible);
        for (const char* name : kivra::scenes::Figure::kPartNames) {
            GameObject* p = figure->find_child(name);
            ASSERT_NE(p, nullptr) << name;
            EXPECT_TRUE(p->get_component<engine::render::Shape>()->visible) << name;
        }
        for (int pose = 0; pose < 4; ++pose) {
            SCOPED_TRACE(weapons[pose]);
            show(hero, pose);
            for (int w = 0; w < 4; ++w)
                EXPECT_EQ(figure_prop.find_child(weapons[w])->active_self(), w == pose);
            const GameObject& held = *figure_prop.find_child(weapons[pose]);
            // Raised: ahead of the chest, level with it, pointing ahead.
            const glm::vec3 chest = end_of(hero, "Torso", 1.0f);
            // The weapon's centre may hang at most 0.45 below the top of the torso, which rules
            // out one carried at the hip or lying on the ground.
            EXPECT_GT(held.position().y, chest.y - 0.45f);
            for (const char* hand : {"LowerArmLeft", "LowerArmRight"})
                EXPECT_LT(outside(held, end_of(hero, hand, 1.0f)), 0.05f) << hand;
            // Standing: the feet side by side on the ground, the torso up to the head.
            for (const char* leg : {"LowerLegLeft", "LowerLegRight"})
                EXPECT_NEAR(end_of(hero, leg, 1.0f).y, 0.0f, 0.06f) << leg;
            const GameObject& head = *figure_prop.find_child("Head");
            const float head_bottom =
                head.position().y - head.get_component<engine::render::Shape>()->size.y * 0.5f;
            EXPECT_NEAR(chest.y, head_bottom, 0.1f);
        }
    }
}

// Follows the figure over 240 frames. The hands must stay on the rifle in all of them, while the
// right hand drifts enough to look alive and not so far that it looks like an action.
TEST_F(PreviewFigureTest, TheFigureIdlesGentlyWithTheWeaponStayingInItsHands) {
    open();
    kivra::scenes::Figure& figure = show(2, 2);
    const GameObject& rifle = *prop(2, 0).find_child("Rifle");
    // The right hand in the figure's own frame (the spot turns the whole figure meanwhile).
    const auto hand_on_figure = [&] {
        // Undoing the base prop's world matrix cancels the turning of the whole figure, so what
        // remains is the idle movement.
        return glm::vec3(glm::inverse(prop(2, 0).world_matrix()) *
                         glm::vec4(end_of(2, "LowerArmRight", 1.0f), 1.0f));
    };
    const glm::vec3 first = hand_on_figure();
    float moved = 0.0f;
    for (int i = 0; i < 240; ++i) {
        frames(1);
        // Running a frame advances the time, but the test itself has to pose the figure before
        // measuring it.
        figure.pose(engine->time().time);
        const glm::vec3 hand = end_of(2, "LowerArmRight", 1.0f);
        // Keeps the largest distance from the starting point rather than the last one, because an
        // idle cycle could end where it began.
        moved = std::max(moved, glm::distance(hand_on_figure(), first));
        // The grip is tested in world space, as both rifle and hand turn together. ASSERT stops at
        // the first bad frame instead of reporting the same fault hundreds of times.
        ASSERT_LT(outside(rifle, hand), 0.05f) << "frame " << i;
        ASSERT_LT(outside(rifle, end_of(2, "LowerArmLeft", 1.0f)), 0.05f) << "frame " << i;
    }
    EXPECT_GT(moved, 0.005f) << "it stands stock still";
    EXPECT_LT(moved, 0.08f) << "more than an idle";
}

// The armour pieces are separate props, not children of the figure, so their fit depends on
// matching positions. The pads belong to prop 1, the plate and helmet to prop 2. Level 0 shows
// neither prop, but a hidden object can still be measured.
TEST_F(PreviewFigureTest, TheArmourSitsOnTheFiguresShouldersChestAndHead) {
    open();
    for (int hero = 0; hero < 3; ++hero) {
        SCOPED_TRACE(hero);
        show(hero, 0);
        // The pads over the shoulders: on the upper arms' tops.
        for (const auto& [pad, arm] :
             {std::pair{"PadLeft", "UpperArmLeft"}, std::pair{"PadRight", "UpperArmRight"}}) {
            const GameObject& worn = *prop(hero, 1).find_child(pad);
            // The -y end of an upper arm is its shoulder, opposite the elbow.
            const glm::vec3 shoulder = end_of(hero, arm, -1.0f);
            EXPECT_LT(outside(worn, shoulder), 0.03f) << pad;
            const glm::vec3 at = worn.position();
            // Ignores height: the pad must sit above or around the shoulder, not be shifted
            // sideways or forwards from it.
            EXPECT_LT(glm::distance(glm::vec2(at.x, at.z), glm::vec2(shoulder.x, shoulder.z)),
                      0.08f)
                << pad;
        }
        // The plate over the torso's upper half, wider and deeper than the torso.
        const GameObject& plate = *prop(hero, 2).find_child("ChestPlate");
        const glm::vec3 top = end_of(hero, "Torso", 1.0f);
        const glm::vec3 bottom = end_of(hero, "Torso", -1.0f);
        // Three quarters of the way up the torso, the middle of its upper half. With the bottom at
        // 0.8 and the top at 1.2 this is 1.1, and it has to be fully inside the plate.
        EXPECT_EQ(outside(plate, glm::mix(bottom, top, 0.75f)), 0.0f);
        const glm::vec3 torso = part(hero, "Torso").get_component<engine::render::Shape>()->size;
        const glm::vec3 covers = plate.get_component<engine::render::Shape>()->size;
        // A plate no wider or deeper than the torso would be buried in it.
        EXPECT_GT(covers.x, torso.x);
        EXPECT_GT(covers.z, torso.z);
        // The helmet on the head: over its middle, down past its top.
        const GameObject& head = *prop(hero, 0).find_child("Head");
        const GameObject& helmet = *prop(hero, 2).find_child("Helmet");
        const float head_top =
            head.position().y + head.get_component<engine::render::Shape>()->size.y * 0.5f;
        // A point 0.15 above the head's centre must be inside the helmet, while the checks below
        // put the helmet's centre above the head's and its lower edge beneath the top of the head.
        // Together they exclude a helmet that floats or has sunk to the neck.
        EXPECT_EQ(outside(helmet, head.position() + glm::vec3(0.0f, 0.15f, 0.0f)), 0.0f);
        EXPECT_GT(helmet.position().y, head.position().y);
        EXPECT_LT(
            helmet.position().y - helmet.get_component<engine::render::Shape>()->size.y * 0.5f,
            head_top);
    }
}

}  // namespace
