#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace engine::remotesettings {

// The settings the game reads from its remote settings, with the kind and range it accepts.
// The game reads them through these entries, and the collector checks every document it is
// given against the same entries and the same reading, so that nothing is served that the game
// would refuse.
struct KnownSetting {
    std::string_view name;
    // Every setting so far is a whole number from `low` to `high`.
    std::int64_t low;
    std::int64_t high;
};

// The spare clips every gun starts a level with.
inline constexpr KnownSetting kWeaponInitialClips{"WeaponInitialClips", 0, 1000};

// Every setting the game reads.
std::span<const KnownSetting> KnownSettings();
const KnownSetting* FindSetting(std::string_view name);

// The value as the game reads a whole number: an integer, or a number with no fraction, that
// fits an int. False for anything else (a text, true or false, 4.5, 3000000000).
bool ReadWholeNumber(const nlohmann::json& value, int& out);

// What is wrong with `value` as the setting `name`, naming it ("\"WeaponInitialClips\" must be a
// whole number from 0 to 1000"), or an empty text when the game takes it.
std::string CheckSettingValue(const std::string& name, const nlohmann::json& value);

// What is wrong with a settings document (a JSON object of settings): the first member that is
// not a setting the game reads, or whose value the game would refuse; empty when it is good.
std::string CheckSettingsObject(const nlohmann::json& document);

}  // namespace engine::remotesettings
