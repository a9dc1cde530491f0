#include "scenes/figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <string>
#include <vector>

#include "platform/combat/battlefield.h"
#include "platform/combat/character_health.h"
#include "platform/combat/character_motor.h"
#include "platform/combat/enemy_brain.h"
#include "platform/combat/gun.h"
#include "platform/combat/hit_record.h"
#include "platform/physics/collider.h"
#include "platform/physics/physics_world.h"
#include "platform/render/shape.h"
#include "scenes/ragdoll.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using kivra::scenes::Figure;

// A small walled yard: a rifleman in the open, a cover between it and the hero, and a second
// rifleman far off (so that the level goes on after the first one falls).
constexpr const char* kYard = R"(name = Yard
map:
############
#..........#
#....r.....#
#..........#
#..........#
#...====...#
#..........#
#....P....r#
############
)";

class FigureTest : public testing_support::GameTest {
  protected:
    void SetUp() override {
        load("MainMenu");
        load_level1_from(dir.path(), kYard);
        frames(5);
        calm_enemies();
        enemy = engine->find("Enemy1");
        ASSERT_NE(enemy, nullptr);
        motor = enemy->get_component<engine::combat::CharacterMotor>();
        ASSERT_NE(motor, nullptr);
        GameObject* figure_object = enemy->find_child("Figure");
        ASSERT_NE(figure_object, nullptr);
        figure = figure_object->get_component<Figure>();
        ASSERT_NE(figure, nullptr);
    }
    using GameObject = engine::GameObject;

    // One frame of the game, then the pose the window would draw of it.
    void frame() {
        frames(1);
        figure->pose(engine->time().time);
    }
    // How far ahead of the other foot the left one is, along the character's facing.
    float feet_apart() const { return figure->foot(0).z - figure->foot(1).z; }
    // The top of a part's shape (its +y end), in the world.
    glm::vec3 top_of(const char* part) const {
        const GameObject* o = enemy->find_child("Figure")->find_child(part);
        const auto* s = o->get_component<engine::render::Shape>();
        return glm::vec3(o->world_matrix() * glm::vec4(0.0f, s->size.y * 0.5f, 0.0f, 1.0f));
    }
    // The underside of the drawn head, which carries the head collider.
    glm::vec3 head_bottom() const {
        const GameObject* head = enemy->find_child("Head");
        return head->position() -
               glm::vec3(0.0f, head->get_component<engine::render::Shape>()->size.y * 0.5f, 0.0f);
    }

    testing_support::TempDir dir;
    GameObject* enemy = nullptr;
    engine::combat::CharacterMotor* motor = nullptr;
    Figure* figure = nullptr;
};

TEST_F(FigureTest, AWalkingFiguresLegsSwingOppositeEachOtherByItsSpeedAndStandStillWhenItStops) {
    // The widest stride seen over a second of walking at `speed` (a share of its walking speed),
    // and whether the feet passed each other both ways.
    auto walk = [&](float speed, float& widest, bool& both_ways) {
        motor->moveDirection = glm::vec3(1.0f, 0.0f, 0.0f) * speed;
        widest = 0.0f;
        bool left_ahead = false, right_ahead = false;
        for (int i = 0; i < 60; ++i) {
            frame();
            const float apart = feet_apart();
            widest = std::max(widest, std::abs(apart));
            left_ahead = left_ahead || apart > 0.15f;
            right_ahead = right_ahead || apart < -0.15f;
        }
        both_ways = left_ahead && right_ahead;
    };
    float full = 0.0f, half = 0.0f;
    bool full_both = false, half_both = false;
    walk(1.0f, full, full_both);
    EXPECT_TRUE(full_both) << "the feet did not pass each other both ways";
    walk(0.4f, half, half_both);
    EXPECT_GT(full, half + 0.1f) << "a slower walk takes shorter strides";

    motor->moveDirection = glm::vec3(0.0f);
    frames(3);
    frame();
    EXPECT_NEAR(feet_apart(), 0.0f, 0.02f) << "standing, the feet are side by side";
    for (int side = 0; side < 2; ++side) EXPECT_NEAR(figure->foot(side).y, 0.05f, 0.03f);
}

TEST_F(FigureTest, ACrouchingFiguresHeadIsLowerAndItsTorsoStillReachesTheHeadCollider) {
    frame();
    const float standing = enemy->find_child("Head")->position().y;
    EXPECT_LT(glm::distance(top_of("Torso"), head_bottom()), 0.12f) << "standing";

    // Behind the cover, crouching.
    auto* field = engine::combat::Battlefield::current(*engine);
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(field->coverPoints.empty());
    enemy->set_position(field->coverPoints.front().position);
    frames(2);
    ASSERT_TRUE(motor->TakeCover()) << motor->coverRefusal;
    frames(2);
    frame();
    ASSERT_TRUE(motor->isCrouching);
    const float crouching = enemy->find_child("Head")->position().y;
    EXPECT_LT(crouching, standing - 0.3f);
    EXPECT_LT(glm::distance(top_of("Torso"), head_bottom()), 0.12f) << "crouching";
    // The knees bend: the feet stay on the ground below the lowered hips.
    for (int side = 0; side < 2; ++side) EXPECT_NEAR(figure->foot(side).y, 0.05f, 0.03f);
}

TEST_F(FigureTest, PosingMovesOnlyDrawnPartsNeverWhatTheGameReads) {
    // The colliders and the gun's object (where shots start) are where the game put them,
    // posed or not, while aiming, firing and walking.
    motor->moveDirection = {0.0f, 0.0f, 1.0f};
    motor->wantsAim = true;
    frames(3);
    std::vector<glm::vec3> before;
    std::vector<const GameObject*> read;
    for (const auto* c : engine->find_objects_of_type<engine::physics::Collider>())
        read.push_back(&c->game_object());
    for (const auto& w : motor->weapons) read.push_back(w.object.get());
    for (const GameObject* o : read) before.push_back(o->position());
    figure->pose(engine->time().time);
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(read[i]->position(), before[i]) << read[i]->name();
    // The drawn gun is in the hands: near the right lower arm's end.
    const GameObject* look = motor->weapons.front().object->find_child("Look");
    ASSERT_NE(look, nullptr);
    EXPECT_LT(glm::distance(top_of("LowerArmRight"), look->position()), 0.5f);
}

TEST_F(FigureTest, AFigureOutOfSightFollowsItsStrideAndItsReachHoldsEveryPosedPart) {
    // Walking while aiming (the gun raised): every drawn part lies inside the reach, wherever the
    // pose put it.
    motor->moveDirection = {1.0f, 0.0f, 0.0f};
    motor->wantsAim = true;
    for (int i = 0; i < 30; ++i) {
        frame();
        glm::vec3 center;
        float radius = 0.0f;
        ASSERT_TRUE(figure->reach(center, radius));
        for (const auto* shape : enemy->get_components_in_children<engine::render::Shape>()) {
            const glm::vec3 at = shape->game_object().position();
            EXPECT_LT(glm::distance(at, center) + 0.5f * glm::length(shape->size), radius)
                << shape->game_object().name() << " at frame " << i;
        }
    }
    // Out of sight for a long walk, only followed: posed again, its stride's phase is the one
    // the whole walk gives, as if it had been posed all along (the walk is longer than a jump
    // that a pose takes for a placement).
    motor->moveDirection = {-1.0f, 0.0f, 0.0f};
    const float two_pi = 6.28318530717958f;
    float expected = figure->phase();
    glm::vec3 last = enemy->position();
    float walked = 0.0f;
    for (int i = 0; i < 90; ++i) {
        frames(1);
        figure->follow(engine->time().time);
        glm::vec3 step = enemy->position() - last;
        step.y = 0.0f;
        last = enemy->position();
        walked += glm::length(step);
        expected = std::fmod(expected + glm::length(step) / figure->stride_length * two_pi, two_pi);
    }
    ASSERT_GT(walked, 3.5f);
    figure->pose(engine->time().time);
    EXPECT_NEAR(figure->phase(), expected, 1e-3f);
}

TEST_F(FigureTest, AShotDownFigureFallsAwayFromTheHitAndItsRagdollBlocksNoShotAndNoStep) {
    const glm::vec3 start = enemy->position();
    // Shot from the hero's side (-z of the enemy in this yard): the hit lands on its front.
    engine::combat::HitRecord hit;
    hit.position = start + glm::vec3(0.0f, 1.2f, -0.4f);
    hit.normal = {0.0f, 0.0f, -1.0f};
    hit.damage = 1000.0f;
    enemy->send_message("OnHit", std::cref(hit));
    frames(1);
    auto* pool = kivra::scenes::RagdollPool::current(*engine);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->busy(), 1);
    frames(120);
    GameObject* ragdoll = nullptr;
    for (GameObject* o : engine->all_objects())
        if (o->name() == "Ragdoll1") ragdoll = o;
    ASSERT_NE(ragdoll, nullptr);
    GameObject* torso = ragdoll->find_child("Torso");
    ASSERT_NE(torso, nullptr);
    EXPECT_GT(torso->position().z, start.z + 0.3f) << "it falls away from the shot";
    EXPECT_LT(torso->position().y, 0.5f);

    auto& world = engine::physics::PhysicsWorld::of(*engine);
    const auto is_ragdoll = [&](const engine::physics::Collider& c) {
        return c.game_object().parent() == ragdoll;
    };
    // A shot straight down at the torso reaches the ground.
    engine::physics::QueryFilter shots;
    shots.layers = engine::combat::Gun().hitMask;
    const auto down =
        world.raycast(torso->position() + glm::vec3(0, 2, 0), {0, -1, 0}, 5.0f, shots);
    ASSERT_TRUE(down);
    EXPECT_FALSE(is_ragdoll(*down->collider.get()));
    // A character walks through it.
    engine::physics::QueryFilter walking;
    walking.layers = motor->blockMask;
    walking.ignore = enemy;
    const glm::vec3 at = torso->position() + glm::vec3(0, 0.9f, 0);
    const auto step = world.sweep_capsule(0.4f, 1.8f, at - glm::vec3(1.5f, 0, 0),
                                          at + glm::vec3(1.5f, 0, 0), walking);
    EXPECT_TRUE(!step || !is_ragdoll(*step->collider.get()));
}

}  // namespace
