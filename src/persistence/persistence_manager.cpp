#include "persistence/persistence_manager.h"

#include <map>
#include <string>

#include "persistence/persistence.h"
#include "persistence/persistence_privacy.h"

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

void PersistenceManager::singletonInitialize() {
    const PersistenceAudio switches = audio ? *audio : PersistenceAudio();
    // What a damaged entry reads as: the first start's value. A damaged device flag reads as
    // set (the entry is there, so the device was set up), so that it never makes a first start
    // that would write the defaults over the rest of the profile.
    std::map<std::string, int> defaults;
    for (const StoredEntry& entry : PersistencePlayer::StoredEntries()) {
        defaults[entry.name] = entry.first_start_default;
    }
    defaults[PersistenceAudio::KeyName(PersistenceAudio::KeyEnum::IsSoundEnabled)] =
        switches.soundEnabled ? PersistenceType::True : PersistenceType::False;
    defaults[PersistenceAudio::KeyName(PersistenceAudio::KeyEnum::IsMusicEnabled)] =
        switches.musicEnabled ? PersistenceType::True : PersistenceType::False;
    defaults[KeyName(KeyEnum::IsFirstDataInitialized)] = PersistenceType::True;
    defaults[KeyName(KeyEnum::ApplicationStartedCounter)] = 0;
    Persistence::SetDamageDefaults(std::move(defaults));
    Persistence::InitializeString(Persistence::stringName());
    if (!player) player = std::make_shared<PersistencePlayer>();
    if (!audio) audio = std::make_shared<PersistenceAudio>();
    initialize();
}

void PersistenceManager::initialize() {
    if (persistenceClassAlreadyCreated) return;
    persistenceClassAlreadyCreated = true;
    // Every entry is read once at the start: a damaged one is named and mended now, and the
    // player told, rather than in the middle of a level.
    for (const auto& table : {Persistence::StoredEntries(), StoredEntries(),
                              PersistencePlayer::StoredEntries(), PersistenceAudio::StoredEntries(),
                              PersistencePrivacy::StoredEntries()}) {
        Persistence::CheckEntries(table);
    }
    initializeBase();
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
