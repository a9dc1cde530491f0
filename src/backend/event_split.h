#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kivra::backend {

// The parts of an event name that packs a parameter, as the loader stores them in columns beside
// the raw name: "ShowDeathMenu_Level2" is event "ShowDeathMenu" and scene "Level2";
// "LoadSceneWithLoading_3" is event "LoadSceneWithLoading" and build index 3;
// "AdFinished_type_Coin" is event "AdFinished_type", reward "Coin" and the scene of its
// "SceneIndex"; "RatedWith_Level1_4" is scene "Level1" and rating 4; "LevelEnd_Level1_tats" (with
// its "DeathCount") is event "LevelEnd_tats". A name it does not know is its own event with no
// other part; it never fails.
struct EventParts {
    std::string event;
    std::optional<std::string> scene;
    std::optional<int> build_index;
    std::optional<std::string> reward;
    std::optional<int> rating;
    std::optional<std::string> app_version;
};

EventParts SplitEventName(const std::string& name, const nlohmann::json& params);

}  // namespace kivra::backend
