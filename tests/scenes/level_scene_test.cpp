#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <string>
#include <vector>

#include "foundation/object_pooler.h"
#include "menus/character_type.h"
#include "menus/upgrade_menu_model_selector.h"
#include "platform/combat/battlefield.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/hit_box.h"
#include "platform/combat/third_person_camera.h"
#include "platform/physics/capsule_collider.h"
#include "platform/physics/collider.h"
#include "platform/physics/sphere_collider.h"
#include "platform/render/camera.h"
#include "platform/render/lighting.h"
#include "platform/render/shape.h"
#include "platform/ui/animator.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/pointer.h"
#include "platform/ui/ui_rect.h"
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

// ---- How the scenes are drawn -----------------------------------------------------------------

namespace looks {

// The cameras the renderer may draw from: active and enabled, in creation order.
std::vector<engine::render::Camera*> active_cameras(engine::Engine& e) {
    std::vector<engine::render::Camera*> out;
    for (auto* c : e.find_objects_of_type<engine::render::Camera>()) {
        if (c->enabled()) out.push_back(c);
    }
    return out;
}

// The colliders anywhere under `o`, not counting its own.
std::vector<std::string> colliders_below(const engine::GameObject& o) {
    std::vector<std::string> found;
    for (const engine::GameObject* child : o.children()) {
        if (child->get_component<engine::physics::Collider>() != nullptr)
            found.push_back(engine::ui::object_path(*child));
        for (auto& deeper : colliders_below(*child)) found.push_back(deeper);
    }
    return found;
}

std::size_t shapes_below(const engine::GameObject& o) {
    std::size_t n = 0;
    for (const engine::GameObject* child : o.children())
        n += (child->get_component<engine::render::Shape>() != nullptr ? 1 : 0) +
             shapes_below(*child);
    return n;
}

// Where a world point lands on the 1280 x 720 canvas seen from the camera, and its depth.
struct Seen {
    glm::vec2 canvas;
    float depth;
};
Seen project(const engine::render::Camera& camera, const glm::vec3& world) {
    const glm::mat4 view = glm::inverse(camera.game_object().world_matrix());
    const glm::vec3 p = glm::vec3(view * glm::vec4(world, 1.0f));
    const float half = std::tan(glm::radians(camera.field_of_view) * 0.5f);
    const float aspect = 1280.0f / 720.0f;
    const float x = p.x / (p.z * half * aspect);
    const float y = p.y / (p.z * half);
    return {{(x + 1.0f) * 0.5f * 1280.0f, (1.0f - y) * 0.5f * 720.0f}, p.z};
}

}  // namespace looks

class LevelLooksTest : public testing_support::GameTest,
                       public ::testing::WithParamInterface<int> {};

TEST_P(LevelLooksTest, OneCameraOnTheHerosViewAndOnlyHeadsAmongTheDrawnPartsHaveColliders) {
    const int n = GetParam();
    load("MainMenu");
    load("Level" + std::to_string(n));
    frames(5);

    const auto cameras = looks::active_cameras(*engine);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_NE(cameras[0]->game_object().get_component<engine::combat::ThirdPersonCamera>(),
              nullptr);

    // Characters and pickups: what is drawn hangs below them and never blocks or gets hit, but
    // for the characters' heads, which are hit as heads.
    std::vector<engine::GameObject*> owners;
    for (engine::GameObject* o : engine->all_objects()) {
        const std::string& name = o->name();
        for (const char* prefix : {"Player", "Enemy", "Coin", "AmmoPickup", "HealthPickup",
                                   "WeaponPickup", "AmmoDrop", "HealthDrop"}) {
            if (o->parent() == nullptr && name.rfind(prefix, 0) == 0) owners.push_back(o);
        }
    }
    ASSERT_GT(owners.size(), 3u);
    for (engine::GameObject* o : owners) {
        SCOPED_TRACE(o->name());
        EXPECT_GT(looks::shapes_below(*o), 0u);
        // The hero's marker zone is a trigger of its own, not a drawn part.
        std::vector<std::string> expected;
        if (o->name() == "Player") {
            expected = {"Player/CoverMarkerZone"};
            for (int m = 1; m <= 3; ++m)
                expected.push_back("Player/Model" + std::to_string(m) + "/Head");
        } else if (o->name().rfind("Enemy", 0) == 0) {
            expected = {o->name() + "/Head"};
        }
        std::vector<std::string> found = looks::colliders_below(*o);
        std::sort(found.begin(), found.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected);
    }
    // Each enemy's capsule is its drawn body, its head's sphere its drawn head (the big guy is
    // drawn larger, and so is his capsule).
    for (int e = 1; engine->find("Enemy" + std::to_string(e)) != nullptr; ++e) {
        engine::GameObject* foe = engine->find("Enemy" + std::to_string(e));
        SCOPED_TRACE(foe->name());
        engine::GameObject* body = foe->find_child("Body");
        engine::GameObject* head = foe->find_child("Head");
        ASSERT_NE(body, nullptr);
        ASSERT_NE(head, nullptr);
        const auto* capsule = foe->get_component<engine::physics::CapsuleCollider>();
        const auto* drawn = body->get_component<engine::render::Shape>();
        ASSERT_NE(capsule, nullptr);
        EXPECT_NEAR(capsule->height(), drawn->size.y, 1e-4f);
        EXPECT_NEAR(capsule->radius() * 2.0f, drawn->size.x, 1e-4f);
        EXPECT_NEAR(capsule->center().y, body->transform().local_position.y, 1e-4f);
        const auto* sphere = head->get_component<engine::physics::SphereCollider>();
        ASSERT_NE(sphere, nullptr);
        EXPECT_NEAR(sphere->radius() * 2.0f, head->get_component<engine::render::Shape>()->size.x,
                    1e-4f);
        EXPECT_NE(head->get_component<engine::combat::HitBox>(), nullptr);
    }
    // Cover markers are not drawn until the hero comes near.
    for (engine::GameObject* marker : engine->find_objects_with_tag("CoverActivator")) {
        auto* look = marker->get_component<engine::render::Shape>();
        if (look->enabled()) continue;  // within the hero's reach
        EXPECT_FALSE(look->visible) << marker->name();
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelLooksTest, ::testing::Range(1, 6));

class MenuLooksTest : public testing_support::GameTest {};

TEST_F(MenuLooksTest, TheUpgradeMenuShowsTheSelectedHeroInFrontOfTheMenuCamera) {
    load("MainMenu");
    const auto cameras = looks::active_cameras(*engine);
    ASSERT_EQ(cameras.size(), 1u);
    const engine::render::Camera& camera = *cameras[0];
    click("UpgradeMenuButton");
    frames(2);
    // The limbs placed as the window places them before it draws.
    for (auto* poser : engine->find_objects_of_type<engine::render::Poser>()) {
        if (poser->enabled()) poser->pose(engine->time().time);
    }

    // A fresh profile: the pistol hero, its figure with the pistol in hand.
    engine::GameObject* figure = engine->find("Prop_0_0");
    ASSERT_NE(figure, nullptr);
    EXPECT_EQ(engine->find("Prop_1_0"), nullptr);
    EXPECT_EQ(engine->find("Prop_2_0"), nullptr);
    std::vector<std::string> drawn;
    for (auto* shape : figure->get_components_in_children<engine::render::Shape>()) {
        engine::GameObject& part = shape->game_object();
        if (!part.active_in_hierarchy() || !shape->visible) continue;
        drawn.push_back(part.name());
        const looks::Seen seen = looks::project(camera, part.position());
        SCOPED_TRACE(part.name());
        EXPECT_GT(seen.depth, camera.near_plane);
        // On the part of the canvas the menu's backdrops leave clear.
        EXPECT_GT(seen.canvas.x, 830.0f);
        EXPECT_LT(seen.canvas.x, 1280.0f);
        EXPECT_GT(seen.canvas.y, 130.0f);
        EXPECT_LT(seen.canvas.y, 600.0f);
        // Nothing of the ui there hides it but see-through backdrops.
        for (engine::GameObject* o : engine::ui::draw_order(*engine)) {
            auto* image = o->get_component<engine::ui::Image>();
            auto* button = o->get_component<engine::ui::Button>();
            if ((image == nullptr || image->color.a < 0.5f) && button == nullptr) continue;
            EXPECT_FALSE(engine::ui::drawn_rect(*o).contains(seen.canvas))
                << engine::ui::object_path(*o) << " lies over it";
        }
    }
    // The plain body is hidden, as in the levels, for the articulated figure (with its hands);
    // the head has Robin's face.
    EXPECT_EQ(drawn, (std::vector<std::string>{
                         "Head", "EyeLeft", "EyeRight", "Hair", "Pistol", "Torso", "UpperArmLeft",
                         "LowerArmLeft", "HandLeft", "UpperArmRight", "LowerArmRight", "HandRight",
                         "UpperLegLeft", "LowerLegLeft", "UpperLegRight", "LowerLegRight"}));

    // Another hero selected and posed: its figure shows with its own weapon.
    kivra::UpgradeMenuModelSelector::SharedInstance()->SelectCharWithLevel(
        kivra::CharacterType::SHOTGUN_CHAR, 0);
    kivra::UpgradeMenuModelSelector::SharedInstance()->weaponType = 1;
    engine->find("HeroPreview")->get_component<engine::ui::Animator>()->SetInteger("WeaponType", 1);
    frames(1);
    ASSERT_NE(engine->find("Prop_1_0"), nullptr);
    EXPECT_EQ(engine->find("Prop_0_0"), nullptr);
    EXPECT_NE(engine->find("Prop_1_0")->find_child("Shotgun"), nullptr);
    EXPECT_TRUE(engine->find("Prop_1_0")->find_child("Shotgun")->active_self());
    EXPECT_FALSE(engine->find("Prop_1_0")->find_child("Pistol")->active_self());

    // It turns on its spot by itself (and faster while dragged).
    engine::GameObject* spot = engine->find("PreviewSpot");
    const glm::quat before = spot->transform().local_rotation;
    frames(10);
    EXPECT_LT(std::abs(glm::dot(before, spot->transform().local_rotation)), 0.99999f);
}
