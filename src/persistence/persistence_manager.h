#pragma once

#include <memory>
#include <vector>

#include "foundation/kivra_singleton.h"
#include "persistence/persistence_audio.h"
#include "persistence/persistence_player.h"

namespace kivra {

// The persistent singleton through which the game reaches its stored data. Its first resolution
// installs the storage keys, creates the profile and the audio settings, and, once per process,
// counts the application start and writes the first-start defaults on a new installation.
class PersistenceManager : public KivraSingleton<PersistenceManager> {
  public:
    enum class KeyEnum { IsFirstDataInitialized = 0, ApplicationStartedCounter = 1 };
    static std::string KeyName(KeyEnum key);

    // Every start is treated as a first start (set per scene; false for a release).
    bool TEST_MODE = false;
    std::shared_ptr<PersistencePlayer> player;
    std::shared_ptr<PersistenceAudio> audio;
    static bool persistenceClassAlreadyCreated;

    bool isPersistentBetweenScenes() const override { return true; }
    void singletonInitialize() override;
    void start() override;

    void initializeBase();
    // Every default entry of the profile and the audio settings; the manager's two entries are
    // not touched.
    void setDefaults();
    // The manager's two entries, as stored.
    static std::vector<StoredEntry> StoredEntries();
    static bool GetDeviceInitialized();
    static void SetDeviceInitialized(bool value);
    static int GetAppStartedCounter();
    static void SetAppStartedCounter(int value);

    // Forgets that this process has counted its start, so that a test can start afresh.
    static void ResetForTests() { persistenceClassAlreadyCreated = false; }

  private:
    void initialize();
};

// A lighter component over the same two entries. It shares the manager's instance slot, is not
// persistent, and writes no defaults. Nothing in the game calls its initialize().
class PersistenceManagerBase : public KivraSingleton<PersistenceManager> {
  public:
    enum class KeyEnum { IsFirstDataInitialized = 0, ApplicationStartedCounter = 1 };

    bool TEST_MODE = false;
    static bool persistenceClassAlreadyCreated;

    void start() override;
    void initialize();

    static bool GetDeviceInitialized() { return PersistenceManager::GetDeviceInitialized(); }
    static void SetDeviceInitialized(bool value) {
        PersistenceManager::SetDeviceInitialized(value);
    }
    static int GetAppStartedCounter() { return PersistenceManager::GetAppStartedCounter(); }
    static void SetAppStartedCounter(int value) { PersistenceManager::SetAppStartedCounter(value); }
};

}  // namespace kivra
