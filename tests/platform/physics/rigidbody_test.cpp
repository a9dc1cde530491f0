/*
 * Checks how bodies move: coming to rest, forces and explosions, gravity and kinematic settings,
 * layer masks, a stopped clock, refused settings and repeatable runs. Most tests build a small
 * scene, run a set number of 0.02 s steps and compare the outcome with a value worked out by hand,
 * with a tolerance wide enough for stepping error. Tables of cases call restart before each scene
 * where leftovers could collide, and references into the old engine are dead from then on.
 */
#include "platform/physics/rigidbody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics_test_support.h"

namespace {

using physics_test::ContactLog;
using physics_test::PhysicsTest;
namespace ph = engine::physics;

// Compares the three components separately, so tolerance bounds each axis and not the length of
// the difference.
void expect_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance,
                 const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

using RigidbodyTest = PhysicsTest;

TEST_F(RigidbodyTest, DroppedBodyComesToRestOnTheGround) {
    struct Case {
        const char* name;
        std::function<void(engine::GameObject&)> shape;
        float rest_height;  // of the object's centre
        bool upright;       // kept from turning (a capsule balances on its cap)
    };
    // A rest height is the distance from the shape's lowest point up to the object's origin: 0.5
    // for a half edge or a radius, 0.9 for half of the capsule's 1.8 m.
    const std::vector<Case> cases = {
        {"box", [](engine::GameObject& o) { o.add_component<ph::BoxCollider>(glm::vec3(1)); }, 0.5f,
         false},
        {"ball", [](engine::GameObject& o) { o.add_component<ph::SphereCollider>(0.5f); }, 0.5f,
         false},
        {"capsule", [](engine::GameObject& o) { o.add_component<ph::CapsuleCollider>(0.3f, 1.8f); },
         0.9f, true},
        {"offset box",
         [](engine::GameObject& o) {
             // The box sits 1 m above its object, so its underside is at +0.5 and the object
             // itself comes to rest at -0.5, below the floor's surface.
             o.add_component<ph::BoxCollider>(glm::vec3(1)).set_center(glm::vec3(0, 1, 0));
         },
         -0.5f, false},
    };
    for (bool plane : {true, false}) {
        for (const Case& c : cases) {
            restart();
            if (plane) {
                ground();
            } else {
                // Centred at -1 and 2 m high, so its top lies at y = 0 like the plane and the same
                // rest heights hold.
                box("Floor", glm::vec3(0, -1, 0), glm::vec3(20, 2, 20));
            }
            auto& o = at("Dropped", glm::vec3(0, 3, 0));
            c.shape(o);
            auto& body = o.add_component<ph::Rigidbody>();
            body.set_freeze_rotation(c.upright);
            // Three seconds: the longest fall, 3.5 m for the offset box, takes about 0.85 s and
            // leaves the remainder for settling.
            steps(150);
            const std::string what = std::string(c.name) + (plane ? " on a plane" : " on a box");
            EXPECT_NEAR(o.position().y, c.rest_height, 0.03f) << what;
            EXPECT_NEAR(o.position().x, 0.0f, 0.2f) << what;  // a flat landing may slide a little
            EXPECT_LT(glm::length(body.velocity()), 0.05f) << what;
        }
    }
}

TEST_F(RigidbodyTest, ForceModesChangeVelocityByTheirRules) {
    struct Case {
        ph::ForceMode mode;
        float expected;  // velocity along x after one step, for 10 along x on 2 kg
    };
    // Force and Acceleration are spread over the 0.02 s step, and Force and Impulse divide by the
    // mass, which gives 0.1, 0.2, 5 and 10 m/s.
    const std::vector<Case> cases = {
        {ph::ForceMode::Force, 10.0f / 2.0f * 0.02f},
        {ph::ForceMode::Acceleration, 10.0f * 0.02f},
        {ph::ForceMode::Impulse, 10.0f / 2.0f},
        {ph::ForceMode::VelocityChange, 10.0f},
    };
    for (const Case& c : cases) {
        restart();
        auto& body = ball("Ball", glm::vec3(0, 5, 0), false);
        // At the ball's usual 1 kg, Force would equal Acceleration and Impulse would equal
        // VelocityChange, so a mode that wrongly ignored mass would go unnoticed.
        body.set_mass(2.0f);
        body.add_force(glm::vec3(10, 0, 0), c.mode);
        steps(1);
        EXPECT_NEAR(body.velocity().x, c.expected, 1e-4f) << static_cast<int>(c.mode);
        steps(1);  // forces last one step; the velocity stays
        EXPECT_NEAR(body.velocity().x, c.expected, 1e-4f) << static_cast<int>(c.mode);
    }
}

TEST_F(RigidbodyTest, GravityKinematicAndVelocityFollowTheirSettings) {
    auto& falling = ball("Falling", glm::vec3(0, 10, 0));
    auto& floating = ball("Floating", glm::vec3(5, 10, 0), false);
    auto& kinematic = ball("Kinematic", glm::vec3(10, 10, 0));
    kinematic.set_kinematic(true);
    kinematic.add_force(glm::vec3(100, 0, 0), ph::ForceMode::Impulse);  // ignored
    floating.set_velocity(glm::vec3(0, 0, 1));
    steps(50);  // one second
    // Summing the fall over 50 discrete steps differs from the exact 4.905 m by about 0.1 m, hence
    // the wide tolerance.
    EXPECT_NEAR(falling.game_object().position().y, 10.0f - 0.5f * 9.81f, 0.15f);
    expect_near(floating.game_object().position(), glm::vec3(5, 10, 1), 1e-3f, "floating");
    expect_near(kinematic.game_object().position(), glm::vec3(10, 10, 0), 0.0f, "kinematic");

    // A kinematic body goes where its object is put; a dynamic one is placed there by hand.
    kinematic.game_object().set_position(glm::vec3(10, 12, 0));
    falling.game_object().set_position(glm::vec3(0, 20, 0));
    steps(1);
    expect_near(kinematic.game_object().position(), glm::vec3(10, 12, 0), 0.0f, "moved");
    // At roughly 10 m/s the ball drops about 0.2 m in this one step, so 0.25 still proves it
    // continued from the new place.
    EXPECT_NEAR(falling.game_object().position().y, 20.0f, 0.25f);
    auto hit = world().raycast(glm::vec3(10, 20, 0), glm::vec3(0, -1, 0));
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->game_object(), &kinematic.game_object());
    // The top of the ball, 12 + 0.5: the shape in the world has followed the object, not just the
    // transform.
    EXPECT_NEAR(hit->point.y, 12.5f, 1e-3f);
}

TEST_F(RigidbodyTest, ExplosionPushesAwayFromTheCentreWithLinearFalloff) {
    struct Case {
        glm::vec3 position;
        float distance;  // from the centre at the origin
    };
    const std::vector<Case> cases = {
        {glm::vec3(1, 0, 0), 1.0f},
        {glm::vec3(0, 0, -2), 2.0f},
        {glm::vec3(0, 3, 0), 3.0f},
        {glm::vec3(1.2f, 1.6f, 0), 2.0f},
    };
    const float force = 40.0f, radius = 4.0f, mass = 2.0f;
    std::vector<ph::Rigidbody*> bodies;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        bodies.push_back(&ball("Near" + std::to_string(i), cases[i].position, false));
        bodies.back()->set_mass(mass);
    }
    // Its collider reaches into the radius but its centre lies outside: not pushed.
    auto& edge = ball("Edge", glm::vec3(4.3f, 0, 0), false);
    auto& far = ball("Far", glm::vec3(0, 0, 9), false);
    EXPECT_EQ(
        world().add_explosion_force(force, glm::vec3(0), radius, 0.0f, ph::ForceMode::Impulse),
        static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const glm::vec3 direction = glm::normalize(cases[i].position);
        // With 40 over a radius of 4 m on 2 kg, this is 15, 10 and 5 m/s at 1, 2 and 3 m.
        const float speed = force * (1.0f - cases[i].distance / radius) / mass;
        // No step has run since the explosion, so an impulse has to show in the velocity at once.
        expect_near(bodies[i]->velocity(), direction * speed, 1e-4f, "case " + std::to_string(i));
    }
    EXPECT_EQ(edge.velocity(), glm::vec3(0));
    EXPECT_EQ(far.velocity(), glm::vec3(0));

    // As a force over one step, and with the centre taken lower to throw things up.
    auto& lifted = ball("Lifted", glm::vec3(20, 0, 0), false);
    lifted.add_explosion_force(10.0f, glm::vec3(18, 0, 0), 4.0f, 2.0f);
    steps(1);
    // Lowering the centre by 2 m turns the push to 45 degrees, but the falloff still uses the 2 m
    // to the given centre: 1 - 2/4 = 0.5. Measured from the lowered centre it would be about 0.29.
    // The factor 0.02 shows that the default mode acts as a force over the step.
    const glm::vec3 expected = glm::normalize(glm::vec3(2, 2, 0)) * (10.0f * 0.5f * 0.02f);
    expect_near(lifted.velocity(), expected, 1e-4f, "force mode");
}

TEST_F(RigidbodyTest, LayerMasksDecideWhichPairsCollide) {
    for (bool excluded : {false, true}) {
        restart();
        auto& floor = ground();
        // Only the floor's mask changes. The enemy's own mask still includes the floor, so a
        // refusal by one side is enough to stop the pair colliding.
        if (excluded) floor.set_collides_with(ph::all_layers_except({ph::Layer::Enemy}));
        auto& enemy = ball("Enemy", glm::vec3(0, 2, 0));
        enemy.game_object().get_component<ph::SphereCollider>()->set_layer(ph::Layer::Enemy);
        steps(100);
        if (excluded) {
            // Two seconds of free fall from y = 2 end near -17.6, far below the bound.
            EXPECT_LT(enemy.game_object().position().y, -5.0f);
        } else {
            EXPECT_NEAR(enemy.game_object().position().y, 0.5f, 0.03f);
        }
    }
}

TEST_F(RigidbodyTest, TimeScaleZeroFreezesTheWorld) {
    ground();
    std::vector<std::string> lines;
    auto& body = ball("Ball", glm::vec3(0, 1.2f, 0));
    body.game_object().add_component<ContactLog>(&lines);
    body.set_velocity(glm::vec3(1, 0, 0));
    // 0.1 s is too short to cover the 0.7 m gap to the ground, so the ball is frozen in mid-air
    // and no contact may be logged yet.
    steps(5);
    const glm::vec3 position = body.game_object().position();
    const glm::vec3 velocity = body.velocity();
    const std::uint64_t hash = world().state_hash();

    engine->set_time_scale(0.0);
    frames(120, 1.0 / 60.0);
    EXPECT_EQ(body.game_object().position(), position);
    EXPECT_EQ(body.velocity(), velocity);
    // Compared exactly, since a single step taken while the clock stands still would change the
    // state.
    EXPECT_EQ(world().state_hash(), hash);
    EXPECT_TRUE(lines.empty());

    engine->set_time_scale(1.0);
    steps(50);
    EXPECT_NE(body.game_object().position(), position);
    // One line only: the ball lands within this second, and staying on the ground does not report
    // the collision again.
    EXPECT_EQ(lines, std::vector<std::string>{"Ball:collision:Ground"});
}

TEST_F(RigidbodyTest, BadSettingsAreRefusedWithAClearError) {
    auto& o = at("Thing", glm::vec3(0));
    auto& body = o.add_component<ph::Rigidbody>();
    auto& sphere = o.add_component<ph::SphereCollider>(0.5f);
    auto& capsule = at("Capsule", glm::vec3(5, 0, 0)).add_component<ph::CapsuleCollider>();
    auto& cube = at("Box", glm::vec3(10, 0, 0)).add_component<ph::BoxCollider>();
    struct Case {
        std::function<void()> set;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&] { body.set_mass(0.0f); },
         "Rigidbody mass must be a positive number of kilograms, "
         "got 0; the setting is unchanged"},
        {[&] { body.set_mass(-3.0f); }, "got -3"},
        {[&] { body.set_mass(std::nanf("")); }, "got nan"},
        {[&] { body.set_linear_damping(2.0f); }, "linear damping must be a number from 0 to 1"},
        {[&] { sphere.set_radius(0.0f); }, "SphereCollider radius must be a positive number"},
        {[&] { capsule.set_height(-1.0f); }, "CapsuleCollider height must be a positive number"},
        {[&] { cube.set_size(glm::vec3(1, 0, 1)); },
         "BoxCollider size (every edge) must be a positive number, got (1, 0, 1)"},
        {[&] { sphere.set_restitution(1.5f); }, "restitution must be a number from 0 to 1"},
    };
    // Clearing the log first makes the count of 1 belong to this case alone. Messages are matched
    // by a part of their text.
    for (const Case& c : cases) {
        engine::log().clear();
        c.set();
        EXPECT_EQ(engine::log().count(engine::LogLevel::Error, c.message), 1u) << c.message;
    }
    // The values from before the refused calls; for the mass, height and cube size these are the
    // defaults.
    EXPECT_EQ(body.mass(), 1.0f);
    EXPECT_EQ(sphere.radius(), 0.5f);
    EXPECT_EQ(capsule.height(), 2.0f);
    EXPECT_EQ(cube.size(), glm::vec3(1));
    steps(1);  // the world still works with what it has
    // Only Thing has a Rigidbody; the capsule and the cube are colliders without one.
    EXPECT_EQ(world().body_count(), 1u);
}

TEST_F(RigidbodyTest, SameSceneTwiceGivesTheSameState) {
    auto run = [this] {
        restart();
        std::vector<std::string> lines;
        ground();
        at("Zone", glm::vec3(0, 1, 0))
            .add_component<ph::BoxCollider>(glm::vec3(3, 2, 3))
            .set_trigger(true);
        engine->find("Zone")->add_component<ContactLog>(&lines);
        for (int i = 0; i < 24; ++i) {
            // Heights are 1.1 m apart for shapes 0.8 m across, so none overlap at the start, while
            // the small sideways shifts make the pile topple and collide in many ways. Body5, for
            // example, starts at (0.6, 6.5, 0.2).
            const glm::vec3 p(0.3f * static_cast<float>(i % 3), 1.0f + 1.1f * static_cast<float>(i),
                              0.2f * static_cast<float>(i % 4));
            auto& o = at("Body" + std::to_string(i), p);
            if (i % 2 == 0) {
                o.add_component<ph::BoxCollider>(glm::vec3(0.8f));
            } else {
                o.add_component<ph::SphereCollider>(0.4f);
            }
            o.add_component<ph::Rigidbody>().set_angular_velocity(glm::vec3(0.1f * i, 0, 0));
            o.add_component<ContactLog>(&lines);
        }
        // Reaches only the lower part of the pile: Body6 is about 7.6 m from the centre, Body7
        // already more than 8.
        world().add_explosion_force(30.0f, glm::vec3(0.5f, 0, 0), 8.0f, 1.0f,
                                    ph::ForceMode::Impulse);
        steps(250);
        std::string trace;
        for (const auto& line : lines) trace += line + "\n";
        return std::make_pair(world().state_hash(), trace);
    };
    const auto first = run();
    const auto second = run();
    // The hash compares the final state, the trace the order of contacts on the way, which could
    // differ even where the end is the same.
    EXPECT_EQ(first.first, second.first);
    EXPECT_EQ(first.second, second.second);
    // Guards against two empty traces passing as equal. Body0 starts in the middle of the zone, so
    // a body that is inside from the beginning must be reported as entering.
    EXPECT_NE(first.second.find("Zone:enter:Body0"), std::string::npos);
}

}  // namespace
