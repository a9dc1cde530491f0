#include "scenes/disk_full_notice.h"

#include "platform/storage/stored_settings.h"

namespace kivra::scenes {

void DiskFullNotice::update() {
    if (engine::storage::StoredSettings::CurrentHoldup() != engine::storage::Holdup::DiskFull) {
        take_down();
        return;
    }
    show(kObjectName, kText, 0.0f, {0.45f, 0.05f, 0.05f, 0.85f});
}

}  // namespace kivra::scenes
