#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "persistence/persistence.h"
#include "persistence/persistence_manager.h"
#include "persistence/persistence_settings.h"
#include "persistence/secure_player_prefs.h"
#include "platform/storage/stored_settings.h"
#include "support/engine_fixture.h"

namespace testing_support {

// A fresh engine, an empty in-memory store, the default settings, a fixed clock for the
// installation time stamp, and a process that has not counted a start yet.
// The installation time stamp the tests' clock gives: 18 digits, as a present-day clock does.
inline constexpr std::int64_t kTicks = 639012345678901234;

class PersistenceTest : public EngineTest {
  protected:
    PersistenceTest() {
        engine::storage::StoredSettings::InstallInMemory();
        kivra::InstallPersistenceSettings(kivra::PersistenceSettings::Defaults());
        kivra::Persistence::SetTickSource([] { return kTicks; });
        kivra::PersistenceManager::ResetForTests();
        kivra::PersistenceManagerBase::persistenceClassAlreadyCreated = false;
    }
    ~PersistenceTest() override {
        kivra::Persistence::SetTickSource({});
        engine::storage::StoredSettings::Close();
    }

    // Decrypts every setting with the bootstrap and installation keys of the default settings,
    // by plain name. Settings that decrypt under neither key are listed under "?".
    std::map<std::string, std::string> plain_entries() const;
    // The plain name of one setting name (installation key first, then bootstrap key), or "?".
    std::string plain_name(const std::string& setting_name) const;

    // Simulates the next application start in a new process over the same store.
    void restart() {
        engine.reset();
        kivra::PersistenceManager::ResetForTests();
        engine = std::make_unique<engine::Engine>();
    }
};

}  // namespace testing_support
