#include "scenes/upgrade_menu.h"

#include <glm/vec2.hpp>
#include <iterator>
#include <string>

#include "menus/character_level_selector.h"
#include "menus/item_for_player_and_level.h"
#include "platform/ui/animator.h"
#include "platform/ui/image.h"
#include "platform/ui/text.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

namespace {

using engine::GameObject;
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

constexpr Color kDisabled{0.22f, 0.22f, 0.25f, 1};
constexpr Color kPurchased{0.2f, 0.5f, 0.3f, 1};
constexpr Color kActive{0.2f, 0.33f, 0.55f, 1};

// The preview's props: for each hero, its weapon at every level, the first upgrades' armour and
// the last upgrade's heavy armour.
struct PropRange {
    int first;
    int last;
    glm::vec2 offset;
    glm::vec2 size;
};
constexpr PropRange kProps[] = {
    {0, 3, {0, 60}, {180, 40}},
    {1, 2, {0, -40}, {120, 120}},
    {3, 3, {0, -40}, {160, 160}},
};
constexpr Color kHeroColors[kHeroes] = {
    {0.9f, 0.75f, 0.3f, 1}, {0.85f, 0.45f, 0.25f, 1}, {0.45f, 0.7f, 0.9f, 1}};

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
        ui_object("UpgradeCell_" + suffix(hero, level), &root, {{0.36f, y}, {x, 0}, {150, 120}});
    auto& background = object.add_component<engine::ui::Image>();
    background.color = kActive;
    text("LevelLabel", &object, {{0.5f, 0.25f}, {0, 0}, {140, 30}}, kLevelNames[level], 20);
    auto& b =
        button("Cell_" + suffix(hero, level), &object, {{0.5f, 0.72f}, {0, 0}, {130, 40}}, "", {});
    // Hidden until the roster gives the cell its state.
    b.game_object().set_active(false);

    auto& c = object.add_component<CharacterSelectCell>();
    c.backgroundImage = &background;
    c.upgradeButton = &b;
    c.upgradeButtonText = b.game_object().get_component<engine::ui::Text>();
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

GameObject& not_enough_coins_pop_up(GameObject& root) {
    auto& popUp = panel("NotEnoughCoinsPopUp", &root, false, {0, 0, 0, 0.75f});
    text("NotEnoughCoinsText", &popUp, {{0.5f, 0.38f}, {0, 0}, {600, 50}}, "Not enough coins", 36);
    // The rewarded-video offer; the ad manager wires its button.
    button("PopUpAdButton", &popUp, {{0.5f, 0.52f}, {0, 0}, {360, 60}}, "Watch a video", {});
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
    auto& root = panel("UpgradeMenu", &canvas, false, {0.05f, 0.07f, 0.12f, 0.92f});
    menu.root = &root;
    text("UpgradeTitle", &root, {{0.5f, 0.08f}, {0, 0}, {600, 60}}, "Heroes", 44);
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

    auto& previewObject = ui_object("HeroPreview", &root, {{0.83f, 0.5f}, {0, 0}, {300, 420}});
    auto& animator = previewObject.add_component<engine::ui::Animator>();
    auto& preview = previewObject.add_component<UpgradeMenuModelSelector>();
    preview.modelAnimator = &animator;
    preview.charLevelSelector = &roster;
    roster.MenuModelAnimator = &animator;
    menu.preview = &preview;
    for (int hero = 0; hero < kHeroes; ++hero) {
        for (int p = 0; p < static_cast<int>(std::size(kProps)); ++p) {
            const PropRange& range = kProps[p];
            auto& prop = ui_object("Prop_" + suffix(hero, p), &previewObject,
                                   {{0.5f, 0.5f}, range.offset, range.size});
            prop.add_component<engine::ui::Image>().color = kHeroColors[hero];
            auto& item = prop.add_component<ItemForPlayerAndLevel>();
            item.characterType = static_cast<CharacterType>(hero);
            item.characterLevel = range.first;
            item.levelToDisable = range.last;
            preview.upgradesList.emplace_back(&item);
            // The preview shows the selected hero's props on its first frame.
            prop.set_active(false);
        }
    }

    // Made last, so that it lies over the whole menu while it is shown.
    auto& popUp = not_enough_coins_pop_up(root);
    menu.popUp = &popUp;
    for (const auto& row : menu.cells) {
        for (const auto& c : row) c->notEnoughCoinsPopUp = &popUp;
    }
    return menu;
}

}  // namespace kivra::scenes
