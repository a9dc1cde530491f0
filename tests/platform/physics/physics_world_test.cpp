/*
 * Checks how the physics world follows the engine's clock and lifetime, and how bodies are copied,
 * switched off and brought back. The tests place objects through the shared fixture, let time pass
 * in frames or fixed steps, then read velocities, positions, raycasts and the world's counts. The
 * counts show what the world holds and the raycasts show where it holds it, so a body that moved
 * only as an object, or a collider left behind, would be noticed.
 */
#include "platform/physics/physics_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "physics_test_support.h"

namespace {

using physics_test::ContactLog;
using physics_test::PhysicsTest;
namespace ph = engine::physics;

using PhysicsWorldTest = PhysicsTest;

TEST_F(PhysicsWorldTest, StepsOncePerFixedStepOfGameTime) {
    auto& body = ball("Ball", glm::vec3(0, 100, 0));
    // 30 frames of 1/60 s hold 25 fixed steps of 0.02 s; each adds g x 0.02 to the fall.
    frames(30, 1.0 / 60.0);
    // That is -4.905 m/s. Nothing lies below the ball, so no contact disturbs the sum.
    EXPECT_NEAR(body.velocity().y, -9.81f * 0.02f * 25.0f, 1e-4f);
    // At half speed, 0.5 s of real time is 0.25 s of game time: 12 or 13 more steps.
    engine->set_time_scale(0.5);
    frames(30, 1.0 / 60.0);
    // One step adds 0.1962 m/s, so dividing by that counts steps, less the 25 taken before. The
    // tolerance spans 11.9 to 13.1, which admits only 12 or 13.
    const float steps_taken = -body.velocity().y / (9.81f * 0.02f) - 25.0f;
    EXPECT_NEAR(steps_taken, 12.5f, 0.6f);
}

TEST_F(PhysicsWorldTest, OneWorldPerEngineThatOutlivesSceneLoads) {
    engine::BuildList list;
    for (const char* name : {"First", "Second"}) {
        list.add(name, [name](engine::SceneBuild& b) {
            // name points to a string literal, so the copied pointer stays valid even after the
            // loop has ended.
            b.step([name] {
                auto& o = engine::Engine::get().create_object(std::string(name) + "Crate");
                o.add_component<ph::BoxCollider>();
            });
        });
    }
    engine->set_build_list(std::move(list));
    engine->load_scene("First");
    frames(1);
    ph::PhysicsWorld* first = ph::PhysicsWorld::current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(&world(), first);
    EXPECT_TRUE(first->game_object().persistent());
    EXPECT_EQ(first->game_object().name(), "PhysicsWorld");
    EXPECT_EQ(first->collider_count(), 1u);

    engine->load_scene("Second");
    frames(1);
    EXPECT_EQ(ph::PhysicsWorld::current(), first);
    // Still 1, not 2: the first scene's crate has left the world and the second one's has come in.
    EXPECT_EQ(first->collider_count(), 1u);
    auto hit = first->raycast(glm::vec3(0, 5, 0), glm::vec3(0, -1, 0));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->game_object()->name(), "SecondCrate");

    // A second world takes no part.
    make("Stray").add_component<ph::PhysicsWorld>();
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "has a physics world already"), 1u);
    EXPECT_EQ(ph::PhysicsWorld::current(), first);

    // The world goes with its engine, so first must not be used after this.
    engine.reset();
    EXPECT_EQ(ph::PhysicsWorld::current(), nullptr);
}

TEST_F(PhysicsWorldTest, AnInstantiatedCopyHasItsOwnBody) {
    std::vector<std::string> lines;
    auto& original = ball("Crate", glm::vec3(0, 5, 0), false).game_object();
    original.add_component<ContactLog>(&lines);
    auto& copy = engine->instantiate(original);
    copy.set_position(glm::vec3(5, 5, 0));
    auto* copy_body = copy.get_component<ph::Rigidbody>();
    ASSERT_NE(copy_body, nullptr);
    copy_body->set_velocity(glm::vec3(0, 0, 1));
    steps(50);
    EXPECT_EQ(world().body_count(), 2u);
    EXPECT_EQ(original.position(), glm::vec3(0, 5, 0));
    // 50 steps are one second at 1 m/s.
    EXPECT_NEAR(copy.position().z, 1.0f, 1e-3f);
    EXPECT_NEAR(copy.position().x, 5.0f, 1e-3f);
    auto hit = world().raycast(glm::vec3(5, 10, 1), glm::vec3(0, -1, 0));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->game_object(), &copy);
    EXPECT_EQ(hit->rigidbody(), copy_body);
    EXPECT_EQ(copy_body->colliders(),
              std::vector<ph::Collider*>{copy.get_component<ph::Collider>()});

    // A template kept switched off has no body; its switched-on copy has one.
    auto& prefab = ball("Prefab", glm::vec3(5, 5, -5), false).game_object();
    prefab.set_active(false);
    EXPECT_EQ(world().body_count(), 2u);
    auto& made = engine->instantiate(prefab);
    // The copy of a switched-off object is switched off too, so it adds no body yet.
    EXPECT_EQ(world().body_count(), 2u);
    made.set_active(true);
    EXPECT_EQ(world().body_count(), 3u);
    // The copies meet like any two bodies.
    copy_body->set_velocity(glm::vec3(0, 0, -10));
    steps(100);
    // The moving copy starts at z = 1 and touches the one at z = -5 after 5 m, in about 0.5 s. The
    // original stands still at x = 0, so this line comes from the copy's own log, which kept both
    // the name and the list pointer.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Crate:collision:Prefab"), lines.end());
}

TEST_F(PhysicsWorldTest, SwitchingABodyOffAndOnKeepsItsMotion) {
    auto& body = ball("Ball", glm::vec3(0, 5, 0), false);
    body.set_velocity(glm::vec3(2, 0, 0));
    steps(10);
    body.game_object().set_active(false);
    EXPECT_FALSE(body.in_world());
    EXPECT_EQ(world().body_count(), 0u);
    steps(10);  // nothing moves it meanwhile
    EXPECT_NEAR(body.game_object().position().x, 0.4f, 1e-4f);
    body.game_object().set_active(true);
    steps(10);
    // Ten more steps add another 0.4 m, so the body came back with its 2 m/s.
    EXPECT_NEAR(body.game_object().position().x, 0.8f, 1e-4f);
    // The same for the body component alone: its collider stays in the world, still.
    body.set_enabled(false);
    EXPECT_EQ(world().body_count(), 0u);
    EXPECT_EQ(world().collider_count(), 1u);
    steps(10);
    EXPECT_NEAR(body.game_object().position().x, 0.8f, 1e-4f);
    EXPECT_TRUE(world().raycast(glm::vec3(0.8f, 10, 0), glm::vec3(0, -1, 0)).has_value());
}

}  // namespace
