#include "scenes/damaged_progress_notice.h"

#include "persistence/persistence.h"
#include "platform/engine/engine.h"
#include "platform/storage/stored_settings.h"
#include "scenes/scene_kit.h"

namespace kivra::scenes {

DamagedProgressNotice& DamagedProgressNotice::Install(engine::Engine& engine) {
    if (auto* existing = engine.find_object_of_type<DamagedProgressNotice>()) return *existing;
    auto& object = engine.create_object(kObjectName);
    engine.dont_destroy_on_load(object);
    return object.add_component<DamagedProgressNotice>();
}

void DamagedProgressNotice::awake() {
    hook_ = engine::Engine::get().add_hook(engine::Hook::SceneActivated,
                                           [this] { scene_loaded_ = true; });
}

void DamagedProgressNotice::update() {
    if (done_ || !Persistence::ProgressDamaged()) return;
    engine::Engine& engine = engine::Engine::get();
    const double now = engine.time().real_time;
    if (shown_since_ < 0) shown_since_ = now;
    if (now - shown_since_ >= kSeconds) {
        take_down();
        done_ = true;
        return;
    }
    if (line_.get() != nullptr && !scene_loaded_) return;
    take_down();
    scene_loaded_ = false;
    // At the bottom centre, below the menus' buttons, where the disk-full line goes too: while
    // that one is up, this one stands just above it. It lets the pointer through.
    const bool disk_full =
        engine::storage::StoredSettings::CurrentHoldup() == engine::storage::Holdup::DiskFull;
    auto& line = plate("DamagedProgressNoticeLine", nullptr,
                       {{0.5f, 1.0f}, {0.0f, disk_full ? -35.0f : -11.0f}, {380.0f, 22.0f}},
                       {0.40f, 0.22f, 0.02f, 0.85f});
    engine.dont_destroy_on_load(line);
    text("DamagedProgressNoticeText", &line, {{0.5f, 0.5f}, {0.0f, 0.0f}, {380.0f, 22.0f}}, kText,
         15);
    line_ = &line;
}

void DamagedProgressNotice::on_destroy() {
    take_down();
    if (hook_ != 0 && engine::Engine::current() != nullptr) {
        engine::Engine::current()->remove_hook(hook_);
    }
    hook_ = 0;
}

void DamagedProgressNotice::take_down() {
    if (engine::GameObject* line = line_.get()) engine::Engine::get().destroy(*line);
    line_ = nullptr;
}

bool DamagedProgressNotice::shown() const {
    const engine::GameObject* line = line_.get();
    return line != nullptr && line->active_in_hierarchy();
}

}  // namespace kivra::scenes
