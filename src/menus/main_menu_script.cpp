#include "menus/main_menu_script.h"

#include <algorithm>

#include "foundation/analytics_dispatcher.h"
#include "foundation/scene_loader.h"
#include "persistence/persistence_manager.h"

namespace kivra {

void MainMenuScript::StartSelectedLevel() {
    // The choice is zero-based and the first level scene has index 1, so selectedLevel 2 loads
    // scene 3.
    SceneLoader::instance().loadWithLoadingScene(levelOffset + selectedLevel);
}

void MainMenuScript::PlayDirect() {
    // Ignores selectedLevel: it loads the first level, and only while no later level is unlocked.
    if (PersistenceManager::instance().player->getMaxLevelUnlocked() == LevelEnum::Level1) {
        SceneLoader::instance().loadWithLoadingScene(1);
    }
}

void MainMenuScript::start() {
    AnalyticsDispatcher::DispatchAnalytics("MainMenuLoaded");
    // The menu opens on the furthest level the player may play (of the five levels there are).
    const int unlocked =
        static_cast<int>(PersistenceManager::instance().player->getMaxLevelUnlocked());
    SelectLevel(std::clamp(unlocked, 1, kLevelCount) - 1);
}

void MainMenuScript::update() {
    auto& player = *PersistenceManager::instance().player;
    if (engine::ui::Text* text = coinText.get()) {
        text->set_text(std::to_string(player.getCurrentCoins()));
    }
    if (engine::ui::Text* text = shopCoinText.get()) {
        text->set_text("Coins: " + std::to_string(player.getCurrentCoins()));
    }
    for (std::size_t i = 0; i < levelButtons.size(); ++i) {
        if (engine::ui::Button* b = levelButtons[i].get())
            b->color = static_cast<int>(i) == selectedLevel ? chosenColor : plainColor;
    }
    if (engine::ui::Text* caption = playCaption.get())
        caption->set_text("Play level " + std::to_string(selectedLevel + 1));
    if (engine::GameObject* quick = quickPlay.get()) {
        const bool useful = player.getMaxLevelUnlocked() == LevelEnum::Level1;
        // Switches the object only on a change, not on every frame.
        if (quick->active_self() != useful) quick->set_active(useful);
    }
}

}  // namespace kivra
