#include "backend/event_split.h"

#include <array>
#include <charconv>
#include <string_view>

namespace kivra::backend {

namespace {

// The prefixes, longest first where one begins another.
constexpr std::array<std::string_view, 21> kPrefixes = {
    "LoadSceneWithLoading_FromTo_", "HandleAdForHealth_FinishedOK_", "HandleAdForHealth_Failed_",
    "AdFinished_type_",             "AdFailed_type_",                "LoadSceneInmediatly_",
    "LoadSceneWithLoading_",        "LevelEndContinue_",             "OnApplicationQuit_",
    "OnApplicationPause_",          "OnApplicationResume_",          "ShowDeathMenu_",
    "AdVideoNotReady_",             "CloseMenuAndDie_",              "WatchAdForHealth_",
    "GoToMainMenu_",                "RatedWith_",                    "LevelEnd_",
    "Restart_",                     "Resume_",                       "Pause_"};

// A whole number of at most 9 digits, perhaps negative, as the game writes indices and ratings.
std::optional<int> number(std::string_view s) {
    const std::string_view digits = !s.empty() && s[0] == '-' ? s.substr(1) : s;
    if (digits.empty() || digits.size() > 9) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    int value = 0;
    std::from_chars(s.data(), s.data() + s.size(), value);
    return value;
}

std::optional<std::string> text_param(const nlohmann::json& params, const char* key) {
    if (!params.is_object()) return std::nullopt;
    const auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

EventParts SplitEventName(const std::string& name, const nlohmann::json& params) {
    EventParts p;
    p.event = name;
    p.app_version = text_param(params, "App Version");
    std::optional<std::string_view> rest;
    for (std::string_view prefix : kPrefixes) {
        if (name.size() > prefix.size() && std::string_view(name).substr(0, prefix.size()) == prefix) {
            p.event = std::string(prefix.substr(0, prefix.size() - 1));
            rest = std::string_view(name).substr(prefix.size());
            break;
        }
    }
    const std::string& e = p.event;
    if (e == "LoadSceneWithLoading_FromTo" || e == "LoadSceneWithLoading" ||
        e == "LoadSceneInmediatly") {
        p.build_index = number(*rest);
    } else if (e == "AdFinished_type" || e == "AdFailed_type") {
        p.reward = std::string(*rest);
        p.scene = text_param(params, "SceneIndex");
    } else if (e == "RatedWith") {
        const auto cut = rest->rfind('_');
        const auto rating = cut == std::string_view::npos ? std::nullopt : number(rest->substr(cut + 1));
        if (rating && cut > 0) {
            p.scene = std::string(rest->substr(0, cut));
            p.rating = rating;
        } else {
            p.scene = std::string(*rest);
        }
    } else if (e == "LevelEnd" && rest->size() > 5 && rest->substr(rest->size() - 5) == "_tats" &&
               params.is_object() && params.contains("DeathCount")) {
        // "LevelEnd_" + scene + "_tats" carries the deaths of the level just won.
        p.event = "LevelEnd_tats";
        p.scene = std::string(rest->substr(0, rest->size() - 5));
    } else if (rest) {
        p.scene = std::string(*rest);
    } else if (e == "ShowAdForAmmo" || e == "ShowAdForHealth" || e == "ShowAdForGranade" ||
               e == "ShowAdForCoin") {
        p.scene = text_param(params, "SceneIndex");
    } else if (e == "EnemyKilledX" && params.is_object()) {
        // Its one parameter's key is the level's scene name.
        for (const auto& [key, value] : params.items()) {
            if (key != "App Version") {
                p.scene = key;
                break;
            }
        }
    }
    return p;
}

}  // namespace kivra::backend
