#include "scenes/upgrade_menu.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <iterator>
#include <string>

#include "gameplay/spin_logic.h"
#include "menus/character_level_selector.h"
#include "menus/item_for_player_and_level.h"
#include "menus/load_hero.h"
#include "menus/preview_pose.h"
#include "platform/render/shape.h"
#include "platform/ui/animator.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "scenes/figure.h"
#include "scenes/hero_looks.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
using engine::render::ShapeKind;
using engine::ui::Color;

constexpr int kHeroes = 3;
constexpr int kLevels = 4;

// Coins per cell: the hero itself, then its three upgrades. The pistol hero is owned from the
// first start.
constexpr int kPrices[kHeroes][kLevels] = {
    {0, 150, 300, 600},
    {500, 250, 500, 900},
    {1200, 400, 800, 1500},
};
const char* const kHeroNames[kHeroes] = {"Pistol", "Shotgun", "Rifle"};
const char* const kLevelNames[kLevels] = {"Hero", "Upgrade 1", "Upgrade 2", "Upgrade 3"};

// What each upgrade gives in a level, as the hero's loading grants it (LoadHero's numbers).
std::string gives(int hero, int level) {
    const LoadHero numbers;
    const std::string health = "+" + std::to_string(numbers.heroUpgradeHealth) + " health";
    const std::string clips = "+" + std::to_string(numbers.heroUpgradeAmmoClip) + " clips";
    const std::string table[kHeroes][kLevels] = {
        {"The hero", health, "Shotgun", clips},
        {"The hero", health, "+2 grenades", "Rifle"},
        {"The hero", clips, "+3 grenades", "Gatling"},
    };
    return table[hero][level];
}

constexpr Color kDisabled{0.22f, 0.22f, 0.25f, 1};
constexpr Color kPurchased{0.2f, 0.5f, 0.3f, 1};
constexpr Color kActive{0.2f, 0.33f, 0.55f, 1};

// The preview's props: for each hero, its figure with its weapons (at every level), the first
// upgrades' armour and the last upgrade's heavy armour.
struct PropRange {
    int first;
    int last;
};
constexpr PropRange kProps[] = {{0, 3}, {1, 2}, {3, 3}};
constexpr Color kArmour{0.3f, 0.32f, 0.36f, 1};
constexpr Color kHeavyArmour{0.75f, 0.78f, 0.82f, 1};

// The menu's backdrops leave the preview's part of the canvas (right of this, between the top
// and bottom bars) clear, so that the 3D preview shows through.
constexpr float kRosterRight = 830;
constexpr float kTopBar = 130;
constexpr float kBottomBar = 600;
constexpr Color kBackdrop{0.05f, 0.07f, 0.12f, 0.94f};

// The height of a hero's row, as a fraction of the menu.
float row_y(int hero) {
    return 0.28f + 0.22f * static_cast<float>(hero);
}

std::string suffix(int hero, int level) {
    return std::to_string(hero) + "_" + std::to_string(level);
}

CharacterSelectCell& cell(GameObject& root, CharacterLevelSelector& roster, int hero, int level) {
    const float x = (static_cast<float>(level) - 1.5f) * 165.0f;
    const float y = row_y(hero);
    auto& object =
        ui_object("UpgradeCell_" + suffix(hero, level), &root, {{0.38f, y}, {x, 0}, {150, 120}});
    auto& background = object.add_component<engine::ui::Image>();
    background.color = kActive;
    text("LevelLabel", &object, {{0.5f, 0.14f}, {0, 0}, {140, 26}}, kLevelNames[level], 20);
    text("GivesLabel", &object, {{0.5f, 0.34f}, {0, 0}, {144, 24}}, gives(hero, level), 18,
         {1.0f, 0.88f, 0.5f, 1});
    auto& state = text("StateLabel", &object, {{0.5f, 0.52f}, {0, 0}, {140, 22}}, "", 17,
                       {0.85f, 0.9f, 1.0f, 1});
    auto& b =
        button("Cell_" + suffix(hero, level), &object, {{0.5f, 0.8f}, {0, 0}, {140, 36}}, "", {});
    b.game_object().get_component<engine::ui::Text>()->font_size = type::kSmall;
    // Hidden until the roster gives the cell its state.
    b.game_object().set_active(false);

    auto& c = object.add_component<CharacterSelectCell>();
    c.backgroundImage = &background;
    c.upgradeButton = &b;
    c.upgradeButtonText = b.game_object().get_component<engine::ui::Text>();
    c.stateText = &state;
    c.title = std::string(kHeroNames[hero]) + ": " + (level == 0 ? "the hero" : gives(hero, level));
    c.type = static_cast<CharacterType>(hero);
    c.charLevel = level;
    c.cellDisabledColor = kDisabled;
    c.cellPurchasedColor = kPurchased;
    c.cellActiveColor = kActive;
    c.buttonPurchaseText = "Buy";
    c.charLevelSelector = &roster;
    c.upgradeValue = kPrices[hero][level];
    return c;
}

// A plain backdrop rectangle between two anchors of the menu (fractions of its size), each
// moved by an offset in canvas pixels: it stretches with the screen's shape.
void backdrop(const std::string& name, GameObject& root, glm::vec2 anchor_min,
              glm::vec2 offset_min, glm::vec2 anchor_max, glm::vec2 offset_max) {
    auto& o = ui_object(name, &root, {{0, 0}, {0, 0}, {0, 0}});
    auto* rect = o.get_component<engine::ui::UiRect>();
    rect->anchor_min = anchor_min;
    rect->anchor_max = anchor_max;
    rect->offset_min = offset_min;
    rect->offset_max = offset_max;
    o.add_component<engine::ui::Image>().color = kBackdrop;
}

GameObject& part(GameObject& owner, const std::string& name, ShapeKind kind, const glm::vec3& at,
                 const glm::vec3& size, Color color) {
    return shape(name, kind, at, size, color, &owner);
}

// The preview's weapons by pose number, drawn as the hero's guns in the levels: pistol, shotgun,
// rifle, gatling.
std::array<engine::Ref<GameObject>, PreviewPose::kPoses> preview_weapons(GameObject& figure,
                                                                         Color color) {
    const HeroGunLook* looks[PreviewPose::kPoses] = {&kPistolLook, &kShotgunLook, &kRifleLook,
                                                     &kGatlingLook};
    std::array<engine::Ref<GameObject>, PreviewPose::kPoses> weapons;
    for (int i = 0; i < PreviewPose::kPoses; ++i) {
        const HeroGunLook& gun = *looks[i];
        auto& w = add_gun_look(figure, gun.name, gun, color);
        w.set_active(false);
        weapons[static_cast<std::size_t>(i)] = &w;
    }
    return weapons;
}

// A hero's props on the preview spot: "Prop_T_0" its figure as in the levels (the plain body,
// hidden, the head, the articulated figure and the weapons, the one of the pose in its hands),
// "Prop_T_1" shoulder armour on the figure's shoulders, "Prop_T_2" heavy armour over its chest
// with a helmet on its head.
void hero_props(GameObject& spot, int hero, UpgradeMenuModelSelector& preview, PreviewPose& pose) {
    const HeroLook& look = kHeroLooks[static_cast<std::size_t>(hero)];
    FigureBuild build = hero_figure(look);
    // The menu has no crosshair to see through.
    build.see_through_at_crosshair = false;
    Figure::Joints joints{};
    for (int p = 0; p < static_cast<int>(std::size(kProps)); ++p) {
        auto& prop = engine::Engine::get().create_object("Prop_" + suffix(hero, p), &spot);
        if (p == 0) {
            add_hero_body(prop, look);
            const auto weapons = preview_weapons(prop, look.gun_color);
            pose.figures.push_back(weapons);
            // The prop stands in for the character: no motor, so the figure stands idle with
            // the active weapon in its hands.
            Figure& figure = add_figure(prop, prop, build);
            figure.held.assign(weapons.begin(), weapons.end());
            joints = figure.standing();
        } else if (p == 1) {
            for (int side = 0; side < 2; ++side) {
                const float sign = side == 0 ? -1.0f : 1.0f;
                const glm::vec3 at = joints.shoulders[static_cast<std::size_t>(side)] +
                                     glm::vec3(sign * 0.02f, 0.02f, 0.0f);
                part(prop, side == 0 ? "PadLeft" : "PadRight", ShapeKind::Box, at,
                     {build.limb * 1.7f, 0.09f, build.limb * 2.2f}, kArmour);
            }
        } else {
            // Over the torso from the shoulders down to its middle, snug over it, so that the arms
            // still show at its sides.
            const float torso = joints.chest.y - joints.hips.y;
            part(prop, "ChestPlate", ShapeKind::Box,
                 joints.chest - glm::vec3(0.0f, torso * 0.32f, 0.0f),
                 {build.torso_width * 1.1f, torso * 0.48f, build.torso_depth * 1.15f},
                 kHeavyArmour);
            part(prop, "Helmet", ShapeKind::Box,
                 kHeroHeadAt + glm::vec3(0.0f, kHeroHeadSize * 0.3f, 0.0f),
                 {kHeroHeadSize * 1.2f, kHeroHeadSize * 0.55f, kHeroHeadSize * 1.2f}, kHeavyArmour);
        }
        auto& item = prop.add_component<ItemForPlayerAndLevel>();
        item.characterType = static_cast<CharacterType>(hero);
        item.characterLevel = kProps[p].first;
        item.levelToDisable = kProps[p].last;
        preview.upgradesList.emplace_back(&item);
        // The preview shows the selected hero's props on its first frame.
        prop.set_active(false);
    }
}

GameObject& not_enough_coins_pop_up(GameObject& root) {
    auto& popUp = panel("NotEnoughCoinsPopUp", &root, false, {0, 0, 0, 0.75f});
    text("NotEnoughCoinsText", &popUp, {{0.5f, 0.38f}, {0, 0}, {760, 50}}, "Not enough coins", 32);
    // The rewarded-video offer; the ad manager wires its button.
    button("PopUpAdButton", &popUp, {{0.5f, 0.52f}, {0, 0}, {360, 60}}, "Watch a video", {});
    text("PopUpVideoNotice", &popUp, {{0.5f, 0.45f}, {0, 0}, {600, 30}}, "", 24,
         engine::ui::kYellow)
        .game_object()
        .set_active(false);
    const engine::Ref<GameObject> self(&popUp);
    button("ClosePopUpButton", &popUp, {{0.5f, 0.66f}, {0, 0}, {260, 60}}, "Close", [self] {
        if (GameObject* p = self.get()) p->set_active(false);
    });
    return popUp;
}

}  // namespace

UpgradeMenu build_upgrade_menu(GameObject& canvas) {
    auto& e = engine::Engine::get();
    UpgradeMenu menu;
    // The panel takes the pointer over the whole main menu; what it draws are the backdrops
    // around the preview.
    auto& root = panel("UpgradeMenu", &canvas, false, engine::ui::kClear);
    menu.root = &root;
    // The bars run the screen's width; the bottom one keeps its height at the bottom edge.
    constexpr float kBottomHeight = engine::ui::UiRect::kCanvasHeight - kBottomBar;
    backdrop("TopBar", root, {0, 0}, {0, 0}, {1, 0}, {0, kTopBar});
    backdrop("RosterBackdrop", root, {0, 0}, {0, kTopBar}, {0, 1}, {kRosterRight, -kBottomHeight});
    backdrop("BottomBar", root, {0, 1}, {0, -kBottomHeight}, {1, 1}, {0, 0});
    text("UpgradeTitle", &root, {{0.32f, 0.08f}, {0, 0}, {600, 60}}, "Heroes", 44);
    // The balance stays in sight over the roster, and what a video granted is said under it.
    menu.coinText = &text("UpgradeCoinText", &root, {{0.7f, 0.08f}, {0, 0}, {260, 44}}, "", 28,
                          engine::ui::kYellow);
    menu.grantedText = &text("GrantedText", &root, {{0.32f, 0.87f}, {0, 0}, {640, 34}}, "", 24,
                             {0.6f, 1.0f, 0.6f, 1});
    text("PreviewHint", &root, {{0.83f, 0.88f}, {0, 0}, {400, 30}}, "Drag to turn the hero", 20,
         {0.8f, 0.85f, 0.95f, 1});
    const engine::Ref<GameObject> self(&root);
    button("CloseUpgradeMenuButton", &root, {{0.93f, 0.08f}, {0, 0}, {140, 50}}, "Close", [self] {
        if (GameObject* r = self.get()) r->set_active(false);
    });

    auto& roster = e.create_object("HeroRoster", &root).add_component<CharacterLevelSelector>();

    roster.characters.resize(kHeroes);
    for (int hero = 0; hero < kHeroes; ++hero) {
        text("HeroName" + std::to_string(hero), &root, {{0.07f, row_y(hero)}, {0, 0}, {130, 40}},
             kHeroNames[hero], 28);
        CharacterLevel& entry = roster.characters[static_cast<std::size_t>(hero)];
        entry.type = static_cast<CharacterType>(hero);
        for (int level = 0; level < kLevels; ++level) {
            CharacterSelectCell& c = cell(root, roster, hero, level);
            const auto h = static_cast<std::size_t>(hero);
            const auto l = static_cast<std::size_t>(level);
            menu.cells[h][l] = &c;
            entry.upgradeCells.emplace_back(&c);
            if (level > 0) {
                c.prevCell = menu.cells[h][l - 1];
                menu.cells[h][l - 1]->nextCell = &c;
            }
        }
    }

    // The preview: on the part of the canvas the backdrops leave clear, the main menu's camera
    // looks at the preview spot, where the selected hero stands with its props and pose and is
    // turned by dragging.
    auto& previewObject = ui_object("HeroPreview", &root, {{0.83f, 0.5f}, {0, 0}, {300, 420}});
    auto& animator = previewObject.add_component<engine::ui::Animator>();
    auto& preview = previewObject.add_component<UpgradeMenuModelSelector>();
    preview.modelAnimator = &animator;
    preview.charLevelSelector = &roster;
    roster.MenuModelAnimator = &animator;
    menu.preview = &preview;
    auto& spot = e.create_object("PreviewSpot", &previewObject);
    spot.transform().local_position = kPreviewSpot;
    // The hero faces the camera (which looks along +z) when the menu first shows.
    spot.transform().local_rotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
    spot.add_component<SpinLogic>();
    auto& pose = spot.add_component<PreviewPose>();
    pose.animator = &animator;
    for (int hero = 0; hero < kHeroes; ++hero) hero_props(spot, hero, preview, pose);

    // Made last, so that it lies over the whole menu while it is shown.
    auto& popUp = not_enough_coins_pop_up(root);
    menu.popUp = &popUp;
    for (const auto& row : menu.cells) {
        for (const auto& c : row) c->notEnoughCoinsPopUp = &popUp;
    }
    return menu;
}

}  // namespace kivra::scenes
