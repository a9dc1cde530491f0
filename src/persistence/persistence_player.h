#pragma once

#include <string>
#include <vector>

#include "persistence/persistence_enums.h"
#include "persistence/stored_entry.h"

namespace kivra {

// The player's profile. Apart from the coin cache it keeps nothing of its own: every read and
// write goes straight to the typed layer, under the installation key.
class PersistencePlayer {
  public:
    enum class KeyEnum {
        CurrentCoins = 0,
        SelectedCharacterModel = 1,
        TutorialViewCount = 2,
        UnlockedLevel = 3,
        AdViewedCount = 4,
        UnlockedCharacterModel = 5,
        UnlockedCharacterUpgrade = 6,
        Antialiasing = 7,
        BestQuality = 8,
        LastRewardedDay = 9,
        LastRewardedMonth = 10,
        LastRewardedYear = 11,
        GivenRewardCounter = 12,
        TodayDailyMissionCompleted = 13,
        TodayDailyMissionIndex = 14,
        DailyMissionDay = 15,
        GivenRate = 16,
        HelpShown = 17,
    };
    static std::string KeyName(KeyEnum key);
    static std::string KeyName(KeyEnum key, CharacterModelEnum model);

    // The coin balance, -1 while unknown.
    int cachedCoins = -1;

    int getCurrentCoins();
    void setCurrentCoins(int value);
    // Saturates at the 32-bit limits, as the other adders do.
    void addCurrentCoins(int value);

    CharacterModelEnum getSelectedCharacterModel();
    void setSelectedCharacterModel(CharacterModelEnum value);

    bool getCharacterModelUnlocked(CharacterModelEnum model);
    void setCharacterModelUnlocked(CharacterModelEnum model, bool unlocked);

    int getMaxCharacterUpgrade(CharacterModelEnum model);
    void setMaxCharacterUpgrade(CharacterModelEnum model, CharacterUpgradeEnum upgrade);

    int getConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade);
    void setConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade, int ammount);

    LevelEnum getMaxLevelUnlocked();
    void setMaxLevelUnlocked(LevelEnum value);

    int getAdViewedCount();
    void setAdViewedCount(int value);
    void addAdViewedCount(int value);

    int getTutorialMenuViewCount();
    void setTutorialMenuViewCount(int value);
    void addTutorialMenuViewCount(int value);

    bool getUseAntialiasing();
    void setUseAntialiasing(bool status);
    bool getUseBestQuality();
    void setUseBestQuality(bool status);

    int getGivenRate();
    void setGivenRate(int rate);
    bool getHelpShown();
    void setHelpShown(bool status);

    // Writes the first-start defaults, in the order of StoredEntries().
    void setDefaults();

    // Every entry the profile stores, with its type and first-start default, in the order the
    // first start writes them. The names are composed at the time of the call.
    static std::vector<StoredEntry> StoredEntries();
};

}  // namespace kivra
