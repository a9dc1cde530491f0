/*
 * Polls the storage state every update and builds or removes a plate with text to match. A scene
 * hook only sets a flag, which the next update with a full disk reads to rebuild the line. Both
 * the owning object and the line are kept across loads, so each must be removed explicitly.
 */
#include "scenes/disk_full_notice.h"

#include "platform/engine/engine.h"
#include "platform/storage/stored_settings.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

DiskFullNotice& DiskFullNotice::Install(engine::Engine& engine) {
    if (auto* existing = engine.find_object_of_type<DiskFullNotice>()) return *existing;
    auto& object = engine.create_object(kObjectName);
    engine.dont_destroy_on_load(object);
    return object.add_component<DiskFullNotice>();
}

void DiskFullNotice::awake() {
    hook_ = engine::Engine::get().add_hook(engine::Hook::SceneActivated,
                                           [this] { scene_loaded_ = true; });
}

void DiskFullNotice::update() {
    const bool full =
        engine::storage::StoredSettings::CurrentHoldup() == engine::storage::Holdup::DiskFull;
    if (!full) {
        take_down();
        return;
    }
    // A standing line is kept until a scene activates; without the flag test, later scene trees
    // would draw over it.
    if (line_.get() != nullptr && !scene_loaded_) return;
    take_down();
    scene_loaded_ = false;
    // A plate behind the line, at the bottom centre: between the health bar and the ammunition
    // in a level, below the menus' buttons. It lets the pointer through.
    engine::Engine& engine = engine::Engine::get();
    auto& line =
        plate("DiskFullNoticeLine", nullptr, {{0.5f, 1.0f}, {0.0f, -11.0f}, {380.0f, 22.0f}},
              {0.45f, 0.05f, 0.05f, 0.85f});
    // The line has no parent, so the owner's own exemption does not cover it.
    engine.dont_destroy_on_load(line);
    text("DiskFullNoticeText", &line, {{0.5f, 0.5f}, {0.0f, 0.0f}, {380.0f, 22.0f}}, kText, 15);
    line_ = &line;
}

void DiskFullNotice::on_destroy() {
    take_down();
    // Zero means no hook was registered; the engine may already be gone here.
    if (hook_ != 0 && engine::Engine::current() != nullptr) {
        engine::Engine::current()->remove_hook(hook_);
    }
    hook_ = 0;
}

void DiskFullNotice::take_down() {
    if (engine::GameObject* line = line_.get()) engine::Engine::get().destroy(*line);
    line_ = nullptr;
}

bool DiskFullNotice::shown() const {
    const engine::GameObject* line = line_.get();
    return line != nullptr && line->active_in_hierarchy();
}

}  // namespace kivra::scenes
