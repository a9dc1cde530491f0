/*
 * Exercises the player profile directly, without a manager, so no defaults are in the store unless
 * a test puts them there. Values go in through the player's setters or straight through
 * SecurePlayerPrefs, and are read back on both sides. That double view matters for the coins,
 * which the player also caches. Entry names are spelled out as literals, because renaming one
 * would lose data already stored under it.
 */
#include "persistence/persistence_player.h"

#include <gtest/gtest.h>

#include <tuple>

#include "persistence/persistence_fixture.h"

namespace {

using kivra::CharacterModelEnum;
using kivra::ConsumableGameplayUpgradeEnum;
using kivra::LevelEnum;
using kivra::Persistence;
using kivra::PersistencePlayer;
using kivra::SecurePlayerPrefs;
using testing_support::PersistenceTest;

TEST_F(PersistenceTest, EntryNamesAreComposedFromMemberNames) {
    using K = PersistencePlayer::KeyEnum;
    EXPECT_EQ(PersistencePlayer::KeyName(K::CurrentCoins), "CurrentCoins");
    EXPECT_EQ(PersistencePlayer::KeyName(K::UnlockedCharacterModel, CharacterModelEnum::Model2),
              "UnlockedCharacterModelModel2");
    EXPECT_EQ(PersistencePlayer::KeyName(K::UnlockedCharacterUpgrade, CharacterModelEnum::Model3),
              "UnlockedCharacterUpgradeModel3");
    // Model3 is the last named model, so the value 3 has no name and its number is appended
    // instead. Level 0 below is treated the same way.
    EXPECT_EQ(
        PersistencePlayer::KeyName(K::UnlockedCharacterModel, static_cast<CharacterModelEnum>(3)),
        "UnlockedCharacterModel3");
    EXPECT_EQ(kivra::EnumName(ConsumableGameplayUpgradeEnum::Grenade), "Grenade");
    EXPECT_EQ(kivra::EnumName(LevelEnum::Level6), "Level6");
    EXPECT_EQ(kivra::EnumName(static_cast<LevelEnum>(0)), "0");
}

TEST_F(PersistenceTest, CoinCacheServesReadsAndFollowsWrites) {
    PersistencePlayer player;
    SecurePlayerPrefs::SetInt("CurrentCoins", 30);
    EXPECT_EQ(player.getCurrentCoins(), 30);
    // Once known, the balance comes from the cache, not the store.
    SecurePlayerPrefs::SetInt("CurrentCoins", 999);
    EXPECT_EQ(player.getCurrentCoins(), 30);
    // The sum starts from the cached 30, not from the stored 999: 30 - 50 = -20. The result goes
    // to the cache and to the store, replacing the 999.
    player.addCurrentCoins(-50);  // no lower bound
    EXPECT_EQ(player.getCurrentCoins(), -20);
    EXPECT_EQ(SecurePlayerPrefs::GetInt("CurrentCoins"), -20);
}

TEST_F(PersistenceTest, CoinEntryStoredAsMinusOneReadsAndRewritesZero) {
    // -1 marks a balance that was never set, so a stored -1 cannot survive a read: it comes back
    // as 0, and the store and the cache are corrected with it.
    SecurePlayerPrefs::SetInt("CurrentCoins", -1);
    PersistencePlayer player;
    EXPECT_EQ(player.getCurrentCoins(), 0);
    EXPECT_EQ(SecurePlayerPrefs::GetInt("CurrentCoins"), 0);
    EXPECT_EQ(player.cachedCoins, 0);
}

TEST_F(PersistenceTest, SettersOverwriteAndAddersAdd) {
    PersistencePlayer player;
    player.setAdViewedCount(1);
    player.addAdViewedCount(2);
    player.addAdViewedCount(2);
    // 1 set, then 2 added twice, gives 5. The consumable below is set to 3 twice and stays 3.
    EXPECT_EQ(player.getAdViewedCount(), 5);
    player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, 3);
    player.setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, 3);
    EXPECT_EQ(player.getConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo), 3);
    EXPECT_EQ(SecurePlayerPrefs::GetInt("Ammo"), 3);
    player.setMaxLevelUnlocked(LevelEnum::Level4);
    player.setMaxLevelUnlocked(LevelEnum::Level2);  // no comparison with the stored value
    EXPECT_EQ(player.getMaxLevelUnlocked(), LevelEnum::Level2);
}

TEST_F(PersistenceTest, AddersHoldAtThe32BitLimits) {
    // The minimum is written as a subtraction because 2147483648 does not fit an int literal.
    constexpr int kMax = 2147483647, kMin = -2147483647 - 1;
    PersistencePlayer player;
    // Member pointers let the three counters run through the same rows. The name is the store
    // entry used to check the value behind the getter.
    struct Case {
        const char* name;
        void (PersistencePlayer::*set)(int);
        void (PersistencePlayer::*add)(int);
        int (PersistencePlayer::*get)();
    };
    const Case cases[] = {
        {"CurrentCoins", &PersistencePlayer::setCurrentCoins, &PersistencePlayer::addCurrentCoins,
         &PersistencePlayer::getCurrentCoins},
        {"AdViewedCount", &PersistencePlayer::setAdViewedCount,
         &PersistencePlayer::addAdViewedCount, &PersistencePlayer::getAdViewedCount},
        {"TutorialViewCount", &PersistencePlayer::setTutorialMenuViewCount,
         &PersistencePlayer::addTutorialMenuViewCount,
         &PersistencePlayer::getTutorialMenuViewCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In order: a sum beyond the maximum stays there, one that lands exactly on it is kept, a
        // sum below the minimum stays there, and an ordinary negative sum is untouched. No sum is
        // -1, which a coin read could turn into 0.
        for (auto [start, amount, sum] : {std::tuple{kMax, 70, kMax}, std::tuple{kMax - 1, 1, kMax},
                                          std::tuple{kMin, -70, kMin}, std::tuple{-5, -10, -15}}) {
            (player.*c.set)(start);
            (player.*c.add)(amount);
            EXPECT_EQ((player.*c.get)(), sum);
            EXPECT_EQ(SecurePlayerPrefs::GetInt(c.name), sum);
        }
    }
}

TEST_F(PersistenceTest, MissingUnlockedLevelReadsZero) {
    PersistencePlayer player;
    // 0 is no named level; the first start stores 1 for Level1, so 0 appears only when that entry
    // was never written.
    EXPECT_EQ(static_cast<int>(player.getMaxLevelUnlocked()), 0);
}

}  // namespace
