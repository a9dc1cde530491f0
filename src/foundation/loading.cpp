#include "foundation/loading.h"

#include "foundation/scene_loader.h"
#include "platform/engine/engine.h"

namespace kivra {

void Loading::start() {
    progressBar = engine().find_object_of_type<engine::combat::HealthBar>();
    SceneLoader::instance().loadPendingScene();
}

void Loading::update() {
    engine::combat::HealthBar* bar = progressBar.get();
    if (bar == nullptr) return;
    SceneLoader& loader = SceneLoader::instance();
    if (!loader.asyncOperation) return;
    if (loader.asyncOperation->failed()) {
        // The level could not be loaded (the error is in the log): back to the menu rather than
        // a loading screen that never ends.
        loader.asyncOperation = nullptr;
        engine().load_scene("MainMenu");
        return;
    }
    bar->fillAmount = loader.asyncOperation->progress();
    if (engine::ui::Text* label = bar->nameLabel.get()) {
        // The whole percent, cut toward zero; the small margin keeps a float just below a whole
        // value (0.29999998 for 0.3) from showing one percent too few.
        const int percent = static_cast<int>(bar->fillAmount * 100.0f + 1e-3f);
        label->set_text(std::to_string(percent) + "%");
    }
}

}  // namespace kivra
