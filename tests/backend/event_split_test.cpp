#include "backend/event_split.h"

#include <gtest/gtest.h>

namespace kivra::backend {
namespace {

struct Case {
    const char* name;
    const char* params;
    const char* event;
    const char* scene;  // nullptr: none
    std::optional<int> build_index;
    const char* reward;
    std::optional<int> rating;
};

std::string text(const std::optional<std::string>& v) { return v ? *v : "(none)"; }

TEST(EventSplitTest, PackedNamesComeApartAndUnknownOnesStayWhole) {
    const Case cases[] = {
        {"MainMenuLoaded", R"({"App Version":"1.2"})", "MainMenuLoaded", nullptr, {}, nullptr, {}},
        {"ShowDeathMenu_Level2", "{}", "ShowDeathMenu", "Level2", {}, nullptr, {}},
        {"LoadSceneWithLoading_FromTo_0", R"({"To":"3"})", "LoadSceneWithLoading_FromTo", nullptr,
         0, nullptr, {}},
        {"LoadSceneWithLoading_3", "{}", "LoadSceneWithLoading", nullptr, 3, nullptr, {}},
        {"LoadSceneInmediatly_-1", "{}", "LoadSceneInmediatly", nullptr, -1, nullptr, {}},
        {"LoadSceneInmediatly_1234567890", "{}", "LoadSceneInmediatly", nullptr, {}, nullptr, {}},
        {"LoadSceneInmediatly_x9", "{}", "LoadSceneInmediatly", nullptr, {}, nullptr, {}},
        {"HandleAdForHealth_FinishedOK_Level1", "{}", "HandleAdForHealth_FinishedOK", "Level1", {},
         nullptr, {}},
        {"HandleAdForHealth_Failed_Level1", "{}", "HandleAdForHealth_Failed", "Level1", {},
         nullptr, {}},
        {"AdFinished_type_Coin", R"({"SceneIndex":"MainMenu"})", "AdFinished_type", "MainMenu", {},
         "Coin", {}},
        {"AdFailed_type_Ammo", R"({"SceneIndex":3})", "AdFailed_type", nullptr, {}, "Ammo", {}},
        {"ShowAdForGranade", R"({"SceneIndex":"Level4"})", "ShowAdForGranade", "Level4", {},
         nullptr, {}},
        {"RatedWith_Level1_4", "{}", "RatedWith", "Level1", {}, nullptr, 4},
        {"RatedWith_My_Level_5", "{}", "RatedWith", "My_Level", {}, nullptr, 5},
        {"RatedWith_Level1", "{}", "RatedWith", "Level1", {}, nullptr, {}},
        {"LevelEnd_Level1", "{}", "LevelEnd", "Level1", {}, nullptr, {}},
        {"LevelEnd_Level1_tats", R"({"DeathCount":2})", "LevelEnd_tats", "Level1", {}, nullptr, {}},
        {"LevelEnd_Level1_tats", "{}", "LevelEnd", "Level1_tats", {}, nullptr, {}},
        {"LevelEndContinue_Level3", "{}", "LevelEndContinue", "Level3", {}, nullptr, {}},
        {"EnemyKilledX", R"({"Level5":7,"App Version":"1"})", "EnemyKilledX", "Level5", {},
         nullptr, {}},
        {"Pause_", "{}", "Pause_", nullptr, {}, nullptr, {}},
        {"ExperimentAssigned", R"({"experiment":"a","variant":"b"})", "ExperimentAssigned",
         nullptr, {}, nullptr, {}},
        {"EnemyKilledX", "[1]", "EnemyKilledX", nullptr, {}, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.params);
        const EventParts p = SplitEventName(c.name, nlohmann::json::parse(c.params));
        EXPECT_EQ(p.event, c.event);
        EXPECT_EQ(text(p.scene), c.scene ? c.scene : "(none)");
        EXPECT_EQ(p.build_index, c.build_index);
        EXPECT_EQ(text(p.reward), c.reward ? c.reward : "(none)");
        EXPECT_EQ(p.rating, c.rating);
    }
    EXPECT_EQ(text(SplitEventName("MainMenuLoaded", nlohmann::json::parse(
                                                        R"({"App Version":"1.2"})"))
                       .app_version),
              "1.2");
    EXPECT_FALSE(SplitEventName("MainMenuLoaded", nlohmann::json()).app_version);
}

}  // namespace
}  // namespace kivra::backend
