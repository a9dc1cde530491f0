#include <gtest/gtest.h>

#include <string>

#include "foundation/object_pooler.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/third_person_camera.h"
#include "scenes/level_map.h"
#include "support/game_fixture.h"

namespace {

// Each shipped level as the game builds it from its file.
class LevelSceneTest : public testing_support::GameTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(LevelSceneTest, HoldsTheMapsEnemiesAndCoversAPoolAndACameraOnTheHero) {
    const int n = GetParam();
    const auto map = kivra::scenes::load_level_map(kivra::scenes::level_file(n));
    load("MainMenu");
    load("Level" + std::to_string(n));
    frames(30);
    ASSERT_EQ(engine->active_scene_name(), "Level" + std::to_string(n));

    engine::GameObject* hero = engine->find("Player");
    ASSERT_NE(hero, nullptr);
    EXPECT_NEAR(hero->position().y, 0.0f, 0.05f) << "stands on the ground";
    auto* camera = engine->find_object_of_type<engine::combat::ThirdPersonCamera>();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->target.get(), hero);

    EXPECT_EQ(engine->find_objects_of_type<engine::combat::EnemyBrain>().size(),
              map.enemies.size());
    for (std::size_t i = 1; i <= map.enemies.size(); ++i)
        EXPECT_NE(engine->find("Enemy" + std::to_string(i)), nullptr) << i;
    EXPECT_EQ(engine->find_objects_with_tag("Cover").size(), map.covers.size());
    EXPECT_NE(kivra::ObjectPooler::SharedInstance(), nullptr);
    auto* field = engine::combat::Battlefield::current(*engine);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->coverPoints.size(), map.cover_points.size());
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelSceneTest, ::testing::Range(1, 6));

}  // namespace
