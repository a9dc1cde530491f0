/*
 * Brings the stored data up at application start and tells a first start from a later one. The
 * keys are installed first, then the profile and audio objects are created, then the start is
 * counted. A boolean entry records that the first-start defaults are written, and a static flag
 * limits the counting to once per process.
 */
#include "persistence/persistence_manager.h"

#include "persistence/persistence.h"

namespace kivra {

bool PersistenceManager::persistenceClassAlreadyCreated = false;
bool PersistenceManagerBase::persistenceClassAlreadyCreated = false;

namespace {
constexpr const char* kTestModeWarning = "Remember to disable Persistence Test Mode for Release";
}

std::string PersistenceManager::KeyName(KeyEnum key) {
    return key == KeyEnum::IsFirstDataInitialized ? "IsFirstDataInitialized"
                                                  : "ApplicationStartedCounter";
}

// The order matters: entries are read and written under the installed key, and initialize() may
// call setDefaults(), which dereferences player and audio. Objects that are already set are kept.
void PersistenceManager::singletonInitialize() {
    Persistence::InitializeString(Persistence::stringName());
    if (!player) player = std::make_shared<PersistencePlayer>();
    if (!audio) audio = std::make_shared<PersistenceAudio>();
    initialize();
}

void PersistenceManager::initialize() {
    if (persistenceClassAlreadyCreated) return;
    persistenceClassAlreadyCreated = true;
    initializeBase();
    // Set only after the defaults are written, so a first start cut short before this point runs
    // as a first start again.
    if (!GetDeviceInitialized()) SetDeviceInitialized(true);
}

void PersistenceManager::initializeBase() {
    // Clearing the entry makes the check below fail, so the counter goes back to 1 and the
    // defaults overwrite the saved profile.
    if (TEST_MODE) SetDeviceInitialized(false);
    if (GetDeviceInitialized()) {
        SetAppStartedCounter(SaturatingAdd(GetAppStartedCounter(), 1));
        return;
    }
    SetAppStartedCounter(1);
    setDefaults();
}

void PersistenceManager::setDefaults() {
    player->setDefaults();
    audio->setDefaults();
}

std::vector<StoredEntry> PersistenceManager::StoredEntries() {
    return {{KeyName(KeyEnum::IsFirstDataInitialized), StoredType::Boolean},
            {KeyName(KeyEnum::ApplicationStartedCounter), StoredType::Integer}};
}

void PersistenceManager::start() {
    if (TEST_MODE) engine::log().warning(kTestModeWarning);
}

bool PersistenceManager::GetDeviceInitialized() {
    return Persistence::GetBoolean(KeyName(KeyEnum::IsFirstDataInitialized));
}

void PersistenceManager::SetDeviceInitialized(bool value) {
    Persistence::SetBoolean(KeyName(KeyEnum::IsFirstDataInitialized), value);
}

int PersistenceManager::GetAppStartedCounter() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::ApplicationStartedCounter), 0);
}

void PersistenceManager::SetAppStartedCounter(int value) {
    Persistence::SetInteger(KeyName(KeyEnum::ApplicationStartedCounter), value);
}

void PersistenceManagerBase::start() {
    if (TEST_MODE) engine::log().warning(kTestModeWarning);
}

// Counts under its own static flag, separate from the manager's. On a first start it leaves
// IsFirstDataInitialized false, so the manager would still write its defaults later.
void PersistenceManagerBase::initialize() {
    if (persistenceClassAlreadyCreated) return;
    persistenceClassAlreadyCreated = true;
    if (TEST_MODE) SetDeviceInitialized(false);
    engine::log().info("initialize pbase");
    if (GetDeviceInitialized()) {
        SetAppStartedCounter(SaturatingAdd(GetAppStartedCounter(), 1));
    } else {
        SetAppStartedCounter(1);
    }
}

}  // namespace kivra
