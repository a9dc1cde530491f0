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
    bar->fillAmount = loader.asyncOperation->progress();
    if (engine::ui::Text* label = bar->nameLabel.get()) {
        label->set_text(std::to_string(static_cast<int>(bar->fillAmount * 100.0f)) + "%");
    }
}

}  // namespace kivra
