#include "scenes/damaged_progress_notice.h"

#include "persistence/persistence.h"
#include "platform/engine/engine.h"
#include "platform/storage/stored_settings.h"

namespace kivra::scenes {

void DamagedProgressNotice::update() {
    if (done_ || !Persistence::ProgressDamaged()) return;
    const double now = engine::Engine::get().time().real_time;
    if (shown_since_ < 0) shown_since_ = now;
    if (now - shown_since_ >= kSeconds) {
        take_down();
        done_ = true;
        return;
    }
    // Where the disk-full line goes too: while that one is up, this one stands just above it.
    const bool disk_full =
        engine::storage::StoredSettings::CurrentHoldup() == engine::storage::Holdup::DiskFull;
    show(kObjectName, kText, disk_full ? 24.0f : 0.0f, {0.40f, 0.22f, 0.02f, 0.85f});
}

}  // namespace kivra::scenes
