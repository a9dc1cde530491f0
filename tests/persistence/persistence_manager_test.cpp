/*
 * Checks what an application start leaves in the store, by resolving the manager and decrypting
 * the entries through the fixture. A first start writes a fixed set of defaults, and later starts
 * should only raise the start counter. The tests call restart() to get a new engine and a cleared
 * per-process state over the same store. They rely on the fixture's fixed clock, since the time
 * stamp is one of the compared entries.
 */
#include "persistence/persistence_manager.h"

#include <gtest/gtest.h>

#include "persistence/persistence_fixture.h"

namespace {

using kivra::PersistenceManager;
using testing_support::PersistenceTest;

// The whole decrypted store after one first start. The time stamp carries the "bootstrap:" prefix
// because it has to be readable before the installation key can be derived from it. Comparing the
// complete map also catches surplus entries, and undecodable ones, which would show up under "?".
const std::map<std::string, std::string> kFirstStart = {
    {"bootstrap:VersionCore", std::to_string(testing_support::kTicks)},
    {"PersistenceInitialize", "initialized"},
    {"ApplicationStartedCounter", "1"},
    {"CurrentCoins", "0"},
    {"SelectedCharacterModel", "0"},
    {"TutorialViewCount", "0"},
    {"Antialiasing", "1"},
    {"BestQuality", "1"},
    {"AdViewedCount", "0"},
    {"UnlockedCharacterModelModel1", "1"},
    {"UnlockedCharacterModelModel2", "0"},
    {"UnlockedCharacterModelModel3", "0"},
    {"UnlockedCharacterUpgradeModel1", "0"},
    {"UnlockedCharacterUpgradeModel2", "0"},
    {"UnlockedCharacterUpgradeModel3", "0"},
    {"Ammo", "0"},
    {"Health", "0"},
    {"Grenade", "0"},
    {"UnlockedLevel", "1"},
    {"HelpShown", "0"},
    {"GivenRate", "0"},
    {"IsSoundEnabled", "1"},
    {"IsMusicEnabled", "1"},
    {"IsFirstDataInitialized", "1"},
};

TEST_F(PersistenceTest, FirstStartWritesExactlyTheDefaultsAndCountsOneStart) {
    PersistenceManager& manager = PersistenceManager::instance();
    EXPECT_EQ(plain_entries(), kFirstStart);
    EXPECT_EQ(manager.player->getCurrentCoins(), 0);
    EXPECT_TRUE(manager.player->getCharacterModelUnlocked(kivra::CharacterModelEnum::Model1));
    EXPECT_FALSE(manager.player->getCharacterModelUnlocked(kivra::CharacterModelEnum::Model2));
    EXPECT_EQ(manager.player->getMaxLevelUnlocked(), kivra::LevelEnum::Level1);
}

TEST_F(PersistenceTest, LaterStartsOnlyCountAndKeepTheProfile) {
    PersistenceManager::instance().player->addCurrentCoins(42);
    // The first start happened above, so these are starts 2 and 3 and the loop number is the
    // expected counter. The coins must stay at 42 through both.
    for (int start = 2; start <= 3; ++start) {
        restart();
        PersistenceManager& manager = PersistenceManager::instance();
        auto expected = kFirstStart;
        expected["ApplicationStartedCounter"] = std::to_string(start);
        expected["CurrentCoins"] = "42";
        EXPECT_EQ(plain_entries(), expected);
        EXPECT_EQ(manager.player->getCurrentCoins(), 42);
    }
}

TEST_F(PersistenceTest, TheStartCounterStopsAtItsLimit) {
    PersistenceManager::instance();
    // This is the largest 32-bit int. One more start must leave it as it is, where a plain
    // increment would overflow.
    PersistenceManager::SetAppStartedCounter(2147483647);
    restart();
    PersistenceManager::instance();
    EXPECT_EQ(PersistenceManager::GetAppStartedCounter(), 2147483647);
}

TEST_F(PersistenceTest, ResolvingTwiceInOneProcessStillCountsOneStart) {
    // The on-demand creation runs the set-up twice (the lookup re-enters itself).
    PersistenceManager& manager = PersistenceManager::instance();
    // A repeated set-up in the same process must not count again. Only after restart() clears the
    // per-process state does the counter go from 1 to 2.
    manager.singletonInitialize();
    EXPECT_EQ(PersistenceManager::GetAppStartedCounter(), 1);
    restart();
    PersistenceManager::instance();
    EXPECT_EQ(PersistenceManager::GetAppStartedCounter(), 2);
}

TEST_F(PersistenceTest, TestModeRewritesTheDefaultsAtEveryStartAndWarns) {
    auto start_in_test_mode = [this] {
        auto& o = engine->create_object("Manager");
        // The object is inactive while the component is added, so that TEST_MODE is already set
        // when the creation step runs on activation.
        o.set_active(false);
        o.add_component<PersistenceManager>().TEST_MODE = true;
        o.set_active(true);  // its creation step resolves it
        frames(1);
    };
    start_in_test_mode();
    PersistenceManager::instance().player->addCurrentCoins(10);
    PersistenceManager::instance().player->setMaxLevelUnlocked(kivra::LevelEnum::Level4);
    restart();
    start_in_test_mode();
    // The 10 coins and Level4 from the first start are gone, and the start counter is back at 1 as
    // well, because it belongs to the rewritten defaults.
    EXPECT_EQ(plain_entries(), kFirstStart);
    // One warning for each of the two starts; the log keeps its lines when the engine is replaced.
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning,
                                  "Remember to disable Persistence Test Mode for Release"),
              2u);
}

TEST_F(PersistenceTest, FirstStartWritesInItsOrderWithTheFlagLast) {
    std::vector<std::string> writes;
    // The observer gets encrypted names. plain_name() can decode them even during the first write,
    // because it uses the test clock's stamp and does not read the store.
    engine::storage::StoredSettings::SetWriteObserver(
        [&](const std::string& name) { writes.push_back(plain_name(name)); });
    PersistenceManager::instance();
    // The observer refers to the local vector, so it is removed before that goes out of scope.
    engine::storage::StoredSettings::SetWriteObserver({});
    // The same 24 names as in kFirstStart, here without the "bootstrap:" prefix. A vector also
    // reveals order and double writes, which the map hides. The flag has to come last: it marks
    // the defaults as complete, so an interrupted first start is repeated.
    const std::vector<std::string> expected = {"VersionCore",
                                               "PersistenceInitialize",
                                               "ApplicationStartedCounter",
                                               "CurrentCoins",
                                               "SelectedCharacterModel",
                                               "TutorialViewCount",
                                               "Antialiasing",
                                               "BestQuality",
                                               "AdViewedCount",
                                               "UnlockedCharacterModelModel1",
                                               "UnlockedCharacterModelModel2",
                                               "UnlockedCharacterModelModel3",
                                               "UnlockedCharacterUpgradeModel1",
                                               "UnlockedCharacterUpgradeModel2",
                                               "UnlockedCharacterUpgradeModel3",
                                               "Ammo",
                                               "Health",
                                               "Grenade",
                                               "UnlockedLevel",
                                               "HelpShown",
                                               "GivenRate",
                                               "IsSoundEnabled",
                                               "IsMusicEnabled",
                                               "IsFirstDataInitialized"};
    EXPECT_EQ(writes, expected);
}

TEST_F(PersistenceTest, StartThatStoppedBeforeTheFlagIsAFirstStartAgain) {
    PersistenceManager::instance().player->addCurrentCoins(5);
    PersistenceManager::SetDeviceInitialized(false);  // as if the process died before the flag
    restart();
    PersistenceManager::instance();
    // With the flag cleared, the next start writes the defaults over the 5 coins and the counter
    // is 1 again, not 2.
    EXPECT_EQ(plain_entries(), kFirstStart);
}

TEST_F(PersistenceTest, SiblingSharesTheSlotAndCountsWithoutDefaults) {
    auto& o = engine->create_object("Base");
    auto& base = o.add_component<kivra::PersistenceManagerBase>();
    EXPECT_TRUE(PersistenceManager::IsDestroyed());
    // Deriving the keys puts the time stamp into the store, which plain_entries() needs to rebuild
    // the installation key.
    kivra::Persistence::InitializeString(kivra::Persistence::stringName());
    base.initialize();
    base.initialize();  // once per process
    auto entries = plain_entries();
    // Two initialize() calls leave the counter at 1, and the two checks below show that the base
    // class alone writes no profile defaults.
    EXPECT_EQ(entries.at("ApplicationStartedCounter"), "1");
    EXPECT_EQ(entries.count("CurrentCoins"), 0u);
    EXPECT_EQ(entries.count("IsFirstDataInitialized"), 0u);
    EXPECT_TRUE(engine::log().contains(engine::LogLevel::Info, "initialize pbase"));
}

}  // namespace
