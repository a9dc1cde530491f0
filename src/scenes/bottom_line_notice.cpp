#include "scenes/bottom_line_notice.h"

#include "platform/engine/engine.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

engine::GameObject& BottomLineNotice::make_object(engine::Engine& engine, const char* name) {
    auto& object = engine.create_object(name);
    engine.dont_destroy_on_load(object);
    return object;
}

void BottomLineNotice::awake() {
    hook_ = engine::Engine::get().add_hook(engine::Hook::SceneActivated,
                                           [this] { scene_loaded_ = true; });
}

void BottomLineNotice::show(const std::string& name, const std::string& text_shown, float above,
                            engine::ui::Color plate_color) {
    if (line_.get() != nullptr && !scene_loaded_) return;
    take_down();
    scene_loaded_ = false;
    engine::Engine& engine = engine::Engine::get();
    auto& line = plate(name + "Line", nullptr,
                       {{0.5f, 1.0f}, {0.0f, -11.0f - above}, {380.0f, 22.0f}}, plate_color);
    engine.dont_destroy_on_load(line);
    text(name + "Text", &line, {{0.5f, 0.5f}, {0.0f, 0.0f}, {380.0f, 22.0f}}, text_shown, 15);
    line_ = &line;
}

void BottomLineNotice::on_destroy() {
    take_down();
    if (hook_ != 0 && engine::Engine::current() != nullptr) {
        engine::Engine::current()->remove_hook(hook_);
    }
    hook_ = 0;
}

void BottomLineNotice::take_down() {
    if (engine::GameObject* line = line_.get()) engine::Engine::get().destroy(*line);
    line_ = nullptr;
}

bool BottomLineNotice::shown() const {
    const engine::GameObject* line = line_.get();
    return line != nullptr && line->active_in_hierarchy();
}

}  // namespace kivra::scenes
