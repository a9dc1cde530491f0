#include "persistence/persistence_player.h"

#include <array>
#include <string_view>

#include "persistence/persistence.h"

namespace kivra {

std::string PersistencePlayer::KeyName(KeyEnum key) {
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
    auto index = static_cast<std::size_t>(key);
    return index < names.size() ? std::string(names[index]) : std::to_string(static_cast<int>(key));
}

std::string PersistencePlayer::KeyName(KeyEnum key, CharacterModelEnum model) {
    return KeyName(key) + EnumName(model);
}

int PersistencePlayer::getCurrentCoins() {
    if (cachedCoins != -1) return cachedCoins;
    cachedCoins = Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::CurrentCoins), 0);
    return cachedCoins;
}

void PersistencePlayer::setCurrentCoins(int value) {
    cachedCoins = value;
    Persistence::SetInteger(KeyName(KeyEnum::CurrentCoins), value);
}

void PersistencePlayer::addCurrentCoins(int value) {
    setCurrentCoins(getCurrentCoins() + value);
}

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

int PersistencePlayer::getMaxCharacterUpgrade(CharacterModelEnum model) {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::UnlockedCharacterUpgrade, model),
                                                 0);
}

void PersistencePlayer::setMaxCharacterUpgrade(CharacterModelEnum model,
                                               CharacterUpgradeEnum upgrade) {
    Persistence::SetInteger(KeyName(KeyEnum::UnlockedCharacterUpgrade, model),
                            static_cast<int>(upgrade));
}

int PersistencePlayer::getConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade) {
    return Persistence::GetIntegerAutoInitialize(EnumName(consumableUpgrade), 0);
}

void PersistencePlayer::setConsumableUpgrade(ConsumableGameplayUpgradeEnum consumableUpgrade,
                                             int ammount) {
    Persistence::SetInteger(EnumName(consumableUpgrade), ammount);
}

LevelEnum PersistencePlayer::getMaxLevelUnlocked() {
    return static_cast<LevelEnum>(
        Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::UnlockedLevel), 1));
}

void PersistencePlayer::setMaxLevelUnlocked(LevelEnum value) {
    Persistence::SetInteger(KeyName(KeyEnum::UnlockedLevel), static_cast<int>(value));
}

int PersistencePlayer::getAdViewedCount() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::AdViewedCount), 0);
}

void PersistencePlayer::setAdViewedCount(int value) {
    Persistence::SetInteger(KeyName(KeyEnum::AdViewedCount), value);
}

void PersistencePlayer::addAdViewedCount(int value) {
    setAdViewedCount(getAdViewedCount() + value);
}

int PersistencePlayer::getTutorialMenuViewCount() {
    return Persistence::GetIntegerAutoInitialize(KeyName(KeyEnum::TutorialViewCount), 0);
}

void PersistencePlayer::setTutorialMenuViewCount(int value) {
    Persistence::SetInteger(KeyName(KeyEnum::TutorialViewCount), value);
}

void PersistencePlayer::addTutorialMenuViewCount(int value) {
    setTutorialMenuViewCount(getTutorialMenuViewCount() + value);
}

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

void PersistencePlayer::setDefaults() {
    setCurrentCoins(0);
    setSelectedCharacterModel(CharacterModelEnum::Model1);
    setTutorialMenuViewCount(0);
    setUseAntialiasing(true);
    setUseBestQuality(true);
    setAdViewedCount(0);
    setCharacterModelUnlocked(CharacterModelEnum::Model1, true);
    setCharacterModelUnlocked(CharacterModelEnum::Model2, false);
    setCharacterModelUnlocked(CharacterModelEnum::Model3, false);
    setMaxCharacterUpgrade(CharacterModelEnum::Model1, CharacterUpgradeEnum::NoUpgrade);
    setMaxCharacterUpgrade(CharacterModelEnum::Model2, CharacterUpgradeEnum::NoUpgrade);
    setMaxCharacterUpgrade(CharacterModelEnum::Model3, CharacterUpgradeEnum::NoUpgrade);
    setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Ammo, 0);
    setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Health, 0);
    setConsumableUpgrade(ConsumableGameplayUpgradeEnum::Grenade, 0);
    setMaxLevelUnlocked(LevelEnum::Level1);
    setHelpShown(false);
    setGivenRate(0);
}

}  // namespace kivra
