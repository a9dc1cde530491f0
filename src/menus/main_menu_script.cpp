#include "menus/main_menu_script.h"

#include "foundation/analytics_dispatcher.h"
#include "foundation/scene_loader.h"
#include "persistence/persistence_manager.h"

namespace kivra {

void MainMenuScript::StartSelectedLevel() {
    SceneLoader::instance().loadWithLoadingScene(levelOffset + selectedLevel);
}

void MainMenuScript::PlayDirect() {
    if (PersistenceManager::instance().player->getMaxLevelUnlocked() == LevelEnum::Level1) {
        SceneLoader::instance().loadWithLoadingScene(1);
    }
}

void MainMenuScript::start() {
    AnalyticsDispatcher::DispatchAnalytics("MainMenuLoaded");
}

void MainMenuScript::update() {
    if (engine::ui::Text* text = coinText.get()) {
        text->set_text(std::to_string(PersistenceManager::instance().player->getCurrentCoins()));
    }
}

}  // namespace kivra
