#include "platform/remotesettings/settings_catalogue.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace engine::remotesettings {

namespace {

constexpr KnownSetting kSettings[] = {kWeaponInitialClips};

}  // namespace

std::span<const KnownSetting> KnownSettings() {
    return kSettings;
}

const KnownSetting* FindSetting(std::string_view name) {
    for (const KnownSetting& s : kSettings)
        if (s.name == name) return &s;
    return nullptr;
}

bool ReadWholeNumber(const nlohmann::json& v, int& out) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
        out = static_cast<int>(u);
        return true;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            return false;
        out = static_cast<int>(i);
        return true;
    }
    if (v.is_number_float()) {
        // In range first: converting a double beyond any integer type is undefined.
        const double d = v.get<double>();
        const bool fits =
            d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
        if (!fits || d != std::trunc(d)) return false;
        out = static_cast<int>(d);
        return true;
    }
    return false;
}

std::string CheckSettingValue(const std::string& name, const nlohmann::json& value) {
    const KnownSetting* setting = FindSetting(name);
    if (setting == nullptr) return "\"" + name.substr(0, 60) + "\" is not a setting the game reads";
    int n = 0;
    if (!ReadWholeNumber(value, n) || n < setting->low || n > setting->high)
        return "\"" + name + "\" must be a whole number from " + std::to_string(setting->low) +
               " to " + std::to_string(setting->high);
    return {};
}

std::string CheckSettingsObject(const nlohmann::json& document) {
    if (!document.is_object()) return "the settings must be a JSON object of names and values";
    for (const auto& [key, value] : document.items()) {
        std::string problem = CheckSettingValue(key, value);
        if (!problem.empty()) return problem;
    }
    return {};
}

}  // namespace engine::remotesettings
