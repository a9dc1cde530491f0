/*
 * Switches off the lock overlays once, at start, according to the highest level unlocked in the
 * profile.
 */
#include "menus/unlock_level.h"

#include "persistence/persistence_manager.h"

namespace kivra {

void UnlockLevel::start() {
    const int unlocked =
        static_cast<int>(PersistenceManager::instance().player->getMaxLevelUnlocked());
    // The range keeps the index below within the four locks.
    if (unlocked < 2 || unlocked > 5) return;
    engine::Ref<engine::GameObject>* locks[] = {&levelLock2, &levelLock3, &levelLock4, &levelLock5};
    for (int level = 2; level <= unlocked; ++level) {
        // Level 2 has index 0: with level 3 unlocked, locks 2 and 3 go.
        if (engine::GameObject* lock = locks[level - 2]->get()) lock->set_active(false);
    }
}

}  // namespace kivra
