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
    // A plate behind the line, at the top centre, over whatever the scene shows there.
    auto& line =
        plate("DiskFullNoticeLine", &game_object(), {{0.5f, 0.0f}, {0.0f, 22.0f}, {440.0f, 30.0f}},
              {0.45f, 0.05f, 0.05f, 0.85f});
    text("DiskFullNoticeText", &line, {{0.5f, 0.5f}, {0.0f, 0.0f}, {440.0f, 30.0f}}, kText, 18);
    line.set_active(false);
    line_ = &line;
}

void DiskFullNotice::update() {
    engine::GameObject* line = line_.get();
    if (line == nullptr) return;
    const bool full =
        engine::storage::StoredSettings::CurrentHoldup() == engine::storage::Holdup::DiskFull;
    if (line->active_self() != full) line->set_active(full);
}

bool DiskFullNotice::shown() const {
    const engine::GameObject* line = line_.get();
    return line != nullptr && line->active_self();
}

}  // namespace kivra::scenes
