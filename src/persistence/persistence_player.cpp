/*
 * Maps the player's profile onto named entries of the typed store. Each accessor composes an entry
 * name from KeyEnum, from KeyEnum plus a character model, or from a consumable's own name, and
 * passes it to Persistence. The coin balance alone is also held in memory, so its writes have to
 * go through setCurrentCoins(). StoredEntries() is the single table of names, types and defaults,
 * and setDefaults() writes the profile from it.
 */
#include "persistence/persistence_player.h"

#include <array>
#include <string_view>

#include "persistence/persistence.h"

namespace kivra {

std::string PersistencePlayer::KeyName(KeyEnum key) {
    // The position in this array is the numeric value of KeyEnum, so both must keep the same
    // order. These texts are the stored names: changing one leaves the value saved under the old
    // name unread.
    static constexpr std::array<std::string_view, 18> names{"CurrentCoins",
                                                            "SelectedCharacterModel",
                                                            "TutorialViewCount",
                                                            "UnlockedLevel",
                                                            "AdViewedCount",
                                                            "UnlockedCharacterModel",
                                                            "UnlockedCharacterUpgrade",
                                                            "Antialiasing",
                                                            "BestQuality",
                                                            "LastRewardedDay",
                                                            "LastRewardedMonth",
                                                            "LastRewardedYear",
                                                            "GivenRewardCounter",
                                                            "TodayDailyMissionCompleted",
                                                            "TodayDailyMissionIndex",
                                                            "DailyMissionDay",
                                                            "GivenRate",
                                                            "HelpShown"};
    // A negative key becomes a huge unsigned index, so the single upper check below catches it
    // too, and the key's number is returned as text.
    auto index = static_cast<std::size_t>(key);
    return index < names.size() ? std::string(names[index]) : std::to_string(static_cast<int>(key));
}

// Gives each model its own entry by joining the two names: UnlockedCharacterModel with Model2
// becomes "UnlockedCharacterModelModel2".
std::string PersistencePlayer::KeyName(KeyEnum key, CharacterModelEnum model) {
    return KeyName(key) + EnumName(model);
}

int PersistencePlayer::getCurrentCoins() {
    // -1 means not yet read, so the store is consulted on the first call and the cached number
    // serves later ones. A balance that really is -1 is read from the store each time.
    if (cachedCoins != -1) return cachedCoins;
    cachedCoins = Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::CurrentCoins), 0);
    return cachedCoins;
}

// Updates cache and store together. The cache belongs to this object, so a write made through
// another PersistencePlayer or straight through Persistence is not seen here once a balance is
// cached.
void PersistencePlayer::setCurrentCoins(int value) {
    cachedCoins = value;
    Persistence::SetInteger(KeyName(KeyEnum::CurrentCoins), value);
}

// A negative value lowers the balance, with no floor at zero: 100 coins and -30 give 70. The sum
// goes through setCurrentCoins(), so the cache and the store both receive it.
void PersistencePlayer::addCurrentCoins(int value) {
    setCurrentCoins(SaturatingAdd(getCurrentCoins(), value));
}

// The stored integer is cast without a range check, so a caller may receive a value that is no
// member of the enum; EnumName() then gives its number.
CharacterModelEnum PersistencePlayer::getSelectedCharacterModel() {
    return static_cast<CharacterModelEnum>(
        Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::SelectedCharacterModel), 0));
}

void PersistencePlayer::setSelectedCharacterModel(CharacterModelEnum value) {
    Persistence::SetInteger(KeyName(KeyEnum::SelectedCharacterModel), static_cast<int>(value));
}

bool PersistencePlayer::getCharacterModelUnlocked(CharacterModelEnum model) {
    return Persistence::GetBoolean(KeyName(KeyEnum::UnlockedCharacterModel, model));
}

void PersistencePlayer::setCharacterModelUnlocked(CharacterModelEnum model, bool unlocked) {
    Persistence::SetBoolean(KeyName(KeyEnum::UnlockedCharacterModel, model), unlocked);
}

// Returns the plain number of the CharacterUpgradeEnum member, 0 for NoUpgrade up to 3 for
// Upgrade3, kept separately for each model.
int PersistencePlayer::getMaxCharacterUpgrade(CharacterModelEnum model) {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::UnlockedCharacterUpgrade, model),
                                                 0);
}

// Overwrites the entry without comparing, so passing a lower upgrade than the stored one lowers
// the maximum.
void PersistencePlayer::setMaxCharacterUpgrade(CharacterModelEnum model,
                                               CharacterUpgradeEnum upgrade) {
    Persistence::SetInteger(KeyName(KeyEnum::UnlockedCharacterUpgrade, model),
                            static_cast<int>(upgrade));
}

// The entry name is the bare member name, such as "Ammo", with no KeyEnum prefix, so no other
// entry may take one of these names.
int PersistencePlayer::getConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade) {
    return Persistence::GetIntegerAutoInitialize(EnumName(consumableUpgrade), 0);
}

void PersistencePlayer::setConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade,
                                             int ammount) {
    Persistence::SetInteger(EnumName(consumableUpgrade), ammount);
}

LevelEnum PersistencePlayer::getMaxLevelUnlocked() {
    // The fallback is 1, not 0, because LevelEnum starts at Level1 = 1 and 0 is not a level.
    return static_cast<LevelEnum>(
        Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::UnlockedLevel), 1));
}

// Stores the given level as it is, so a caller that replays an earlier level must not pass it
// here, or the later levels are lost from the record.
void PersistencePlayer::setMaxLevelUnlocked(LevelEnum value) {
    Persistence::SetInteger(KeyName(KeyEnum::UnlockedLevel), static_cast<int>(value));
}

int PersistencePlayer::getAdViewedCount() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::AdViewedCount), 0);
}

void PersistencePlayer::setAdViewedCount(int value) {
    Persistence::SetInteger(KeyName(KeyEnum::AdViewedCount), value);
}

// Reads, adds and writes back through the store on every call, as this counter has no cache.
void PersistencePlayer::addAdViewedCount(int value) {
    setAdViewedCount(SaturatingAdd(getAdViewedCount(), value));
}

int PersistencePlayer::getTutorialMenuViewCount() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::TutorialViewCount), 0);
}

void PersistencePlayer::setTutorialMenuViewCount(int value) {
    Persistence::SetInteger(KeyName(KeyEnum::TutorialViewCount), value);
}

void PersistencePlayer::addTutorialMenuViewCount(int value) {
    setTutorialMenuViewCount(SaturatingAdd(getTutorialMenuViewCount(), value));
}

// A boolean entry that is missing reads as false, so the first-start value of on depends on
// setDefaults() having written it.
bool PersistencePlayer::getUseAntialiasing() {
    return Persistence::GetBoolean(KeyName(KeyEnum::Antialiasing));
}

void PersistencePlayer::setUseAntialiasing(bool status) {
    Persistence::SetBoolean(KeyName(KeyEnum::Antialiasing), status);
}

bool PersistencePlayer::getUseBestQuality() {
    return Persistence::GetBoolean(KeyName(KeyEnum::BestQuality));
}

void PersistencePlayer::setUseBestQuality(bool status) {
    Persistence::SetBoolean(KeyName(KeyEnum::BestQuality), status);
}

int PersistencePlayer::getGivenRate() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::GivenRate), 0);
}

void PersistencePlayer::setGivenRate(int rate) {
    Persistence::SetInteger(KeyName(KeyEnum::GivenRate), rate);
}

bool PersistencePlayer::getHelpShown() {
    return Persistence::GetBoolean(KeyName(KeyEnum::HelpShown));
}

void PersistencePlayer::setHelpShown(bool status) {
    Persistence::SetBoolean(KeyName(KeyEnum::HelpShown), status);
}

// The table that setDefaults() writes from. The reward and daily-mission keys, 9 to 15 in KeyEnum,
// have no row here, so a first start writes nothing for them.
std::vector<StoredEntry> PersistencePlayer::StoredEntries() {
    using T = StoredType;
    const auto in = [](KeyEnum key, StoredType type, int value) {
        return StoredEntry{KeyName(key), type, StoredUnder::InstallationKey, value};
    };
    // One row per model, as KeyName(key, model) yields a different entry for each.
    const auto hero = [](KeyEnum key, CharacterModelEnum model, StoredType type, int value) {
        return StoredEntry{KeyName(key, model), type, StoredUnder::InstallationKey, value};
    };
    const auto boost = [](ConsumableGameplayUpgradeEnum kind) {
        return StoredEntry{EnumName(kind), T::Integer, StoredUnder::InstallationKey, 0};
    };
    using M = CharacterModelEnum;
    const int no_upgrade = static_cast<int>(CharacterUpgradeEnum::NoUpgrade);
    // Only Model1 starts unlocked, so it is also the selected model. A new model needs its own
    // unlock and upgrade rows here, or a first start leaves its entries unwritten.
    return {
        in(KeyEnum::CurrentCoins, T::Integer, 0),
        in(KeyEnum::SelectedCharacterModel, T::Integer, static_cast<int>(M::Model1)),
        in(KeyEnum::TutorialViewCount, T::Integer, 0),
        in(KeyEnum::Antialiasing, T::Boolean, 1),
        in(KeyEnum::BestQuality, T::Boolean, 1),
        in(KeyEnum::AdViewedCount, T::Integer, 0),
        hero(KeyEnum::UnlockedCharacterModel, M::Model1, T::Boolean, 1),
        hero(KeyEnum::UnlockedCharacterModel, M::Model2, T::Boolean, 0),
        hero(KeyEnum::UnlockedCharacterModel, M::Model3, T::Boolean, 0),
        hero(KeyEnum::UnlockedCharacterUpgrade, M::Model1, T::Integer, no_upgrade),
        hero(KeyEnum::UnlockedCharacterUpgrade, M::Model2, T::Integer, no_upgrade),
        hero(KeyEnum::UnlockedCharacterUpgrade, M::Model3, T::Integer, no_upgrade),
        boost(ConsumableGameplayUpgradeEnum::Ammo),
        boost(ConsumableGameplayUpgradeEnum::Health),
        boost(ConsumableGameplayUpgradeEnum::Grenade),
        in(KeyEnum::UnlockedLevel, T::Integer, static_cast<int>(LevelEnum::Level1)),
        in(KeyEnum::HelpShown, T::Boolean, 0),
        in(KeyEnum::GivenRate, T::Integer, 0),
    };
}

void PersistencePlayer::setDefaults() {
    const std::string coins = KeyName(KeyEnum::CurrentCoins);
    for (const StoredEntry& entry : StoredEntries()) {
        // Coins are recognised by name and take the setter, since writing the entry directly would
        // leave an older balance in cachedCoins, and getCurrentCoins() would go on returning it.
        if (entry.name == coins) {
            setCurrentCoins(entry.first_start_default);  // through the cache
        } else {
            // A boolean's stored form is the integer 1 or 0, as SetBoolean writes it.
            Persistence::SetInteger(entry.name, entry.first_start_default);
        }
    }
}

}  // namespace kivra
