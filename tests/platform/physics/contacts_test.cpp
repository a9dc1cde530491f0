/*
 * Checks which contact events the physics world sends, to whom and in what order. Small components
 * move objects or misbehave inside a callback, while ContactLog components write each event they
 * hear as "listener:event:other" into a shared list of lines. A test sets up objects, runs
 * steps(n) and compares the whole list, so a missing, repeated or misplaced event fails it. A
 * fixed step is 0.02 s, which the distances and step counts rely on. Components on one object hear
 * an event in the order they were added, so the order of add_component calls matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics_test_support.h"

namespace {

using physics_test::ContactLog;
using physics_test::PhysicsTest;
namespace ph = engine::physics;
using Lines = std::vector<std::string>;

// Moves its object by a constant velocity in every fixed step.
class Mover : public engine::Component {
  public:
    explicit Mover(const glm::vec3& v = glm::vec3(0)) : velocity(v) {}
    glm::vec3 velocity;
    // Sets the position directly, without a velocity known to the physics world. At 5 m/s one step
    // moves the object 0.1 m.
    void fixed_update() override {
        auto& o = game_object();
        o.set_position(o.position() + velocity * static_cast<float>(engine().time().fixed_delta));
    }
};

class Destroyer : public engine::Component {
  public:
    // Ends the other object while the event is still being handed round, so later listeners could
    // otherwise be given something already destroyed.
    void on_trigger_enter(ph::Collider& other) override { engine().destroy(other.game_object()); }
};

// Destroys the physics world itself.
class WorldBreaker : public engine::Component {
  public:
    void on_trigger_enter(ph::Collider&) override {
        // The world is a component on an object of its own, and destroying that object takes the
        // world with it. current() is valid here because the world is delivering this event.
        engine().destroy(ph::PhysicsWorld::current()->game_object());
    }
};

class Thrower : public engine::Component {
  public:
    void on_trigger_enter(ph::Collider&) override { throw std::runtime_error("boom"); }
};

class ContactsTest : public PhysicsTest {
  protected:
    // A trigger box of 2 m at the origin that logs what it hears.
    ph::BoxCollider& zone(Lines& lines, const std::string& name = "Zone") {
        auto& c = box(name, glm::vec3(0), glm::vec3(2));
        c.set_trigger(true);
        c.game_object().add_component<ContactLog>(&lines);
        return c;
    }
};

TEST_F(ContactsTest, TriggerReportsOneEnterAndOneExitForOnePass) {
    struct Case {
        const char* name;
        // Adds whatever makes the object move; its collider and its log are already in place by
        // then.
        std::function<void(engine::GameObject&)> make_moving;
    };
    const glm::vec3 speed(5, 0, 0);
    const std::vector<Case> cases = {
        {"dynamic body",
         [&](engine::GameObject& o) {
             auto& body = o.add_component<ph::Rigidbody>();
             body.set_use_gravity(false);
             body.set_velocity(speed);
         }},
        {"collider moved by its object",
         [&](engine::GameObject& o) { o.add_component<Mover>(speed); }},
        {"kinematic body",
         [&](engine::GameObject& o) {
             o.add_component<ph::Rigidbody>().set_kinematic(true);
             o.add_component<Mover>(speed);
         }},
    };
    for (const Case& c : cases) {
        restart();
        // Belongs to one case, and the logs are given its address, so zone and mover are set up
        // anew in each round.
        Lines lines;
        zone(lines);
        auto& mover = at("Mover", glm::vec3(-5, 0, 0));
        mover.add_component<ph::SphereCollider>(0.5f);
        mover.add_component<ContactLog>(&lines);
        c.make_moving(mover);
        // 40 steps of 0.1 m lead from -5 to -1. The sphere of radius 0.5 meets the zone's face at
        // x = -1 when its centre is at -1.5, after about 35 steps.
        steps(40);  // at x = -1, inside
        EXPECT_EQ(lines, (Lines{"Zone:enter:Mover", "Mover:enter:Zone"})) << c.name;
        // The sphere is clear of the zone beyond x = 1.5, so the exit comes well before the end of
        // these steps.
        steps(60);  // at x = 1 the way out begins; at x = 5, far out
        EXPECT_NEAR(mover.position().x, 5.0f, 1e-3f) << c.name;
        EXPECT_EQ(lines, (Lines{"Zone:enter:Mover", "Mover:enter:Zone", "Zone:exit:Mover",
                                "Mover:exit:Zone"}))
            << c.name;
    }
}

TEST_F(ContactsTest, CollisionEnterTellsBothSidesThePointNormalAndVelocity) {
    Lines lines;
    auto& floor = ground();
    auto& ground_log = floor.game_object().add_component<ContactLog>(&lines);
    auto& body = ball("Ball", glm::vec3(0, 2, 0));
    auto& ball_log = body.game_object().add_component<ContactLog>(&lines);
    // Two seconds. The ball lands after about 0.55 s and then lies on the ground, which must not
    // bring a second collision message.
    steps(100);
    EXPECT_EQ(lines, (Lines{"Ground:collision:Ball", "Ball:collision:Ground"}));
    // Both sizes are asserted because the code below indexes the first element.
    ASSERT_EQ(ball_log.collisions.size(), 1u);
    ASSERT_EQ(ground_log.collisions.size(), 1u);
    // Speed after a free fall of 1.5 m, from a centre height of 2 to the radius of 0.5:
    // sqrt(29.43) is about 5.4 m/s. The tolerance of 0.3 below leaves room for whole steps, since
    // one step of gravity changes the speed by about 0.2.
    const float impact = std::sqrt(2.0f * 9.81f * 1.5f);

    const ph::Collision& seen_by_ball = ball_log.collisions[0];
    EXPECT_EQ(seen_by_ball.collider.get(), &floor);
    EXPECT_EQ(seen_by_ball.game_object(), &floor.game_object());
    // The other side's body is reported, and the ground has none.
    EXPECT_EQ(seen_by_ball.rigidbody, nullptr);
    EXPECT_NEAR(seen_by_ball.normal.y, 1.0f, 1e-4f);
    EXPECT_NEAR(seen_by_ball.point.y, 0.0f, 0.02f);
    EXPECT_NEAR(seen_by_ball.point.x, 0.0f, 1e-3f);
    // Each side is told its own velocity minus the other's: the ball falls at -5.4 against a still
    // ground, and the ground gets the same value with the opposite sign.
    EXPECT_NEAR(seen_by_ball.relative_velocity.y, -impact, 0.3f);

    const ph::Collision& seen_by_ground = ground_log.collisions[0];
    EXPECT_EQ(seen_by_ground.collider.get(), body.game_object().get_component<ph::Collider>());
    EXPECT_EQ(seen_by_ground.rigidbody.get(), &body);
    // The normal points towards the side that receives the message, so the ground sees it pointing
    // down.
    EXPECT_NEAR(seen_by_ground.normal.y, -1.0f, 1e-4f);
    EXPECT_NEAR(seen_by_ground.relative_velocity.y, impact, 0.3f);
}

TEST_F(ContactsTest, EventsComeInTheOrderOfTheObjectsCreation) {
    Lines lines;
    // The ground is created before the balls, so it comes first in each pair of lines.
    ground().game_object().add_component<ContactLog>(&lines);
    std::vector<engine::GameObject*> balls;
    for (int i = 0; i < 4; ++i)
        balls.push_back(&at("Ball" + std::to_string(i), glm::vec3(2 * i, 1, 0)));
    // Components in the opposite order, so that the world meets them last to first.
    for (int i = 3; i >= 0; --i) {
        balls[i]->add_component<ph::SphereCollider>(0.5f);
        balls[i]->add_component<ph::Rigidbody>();
        balls[i]->add_component<ContactLog>(&lines);
    }
    // All four balls fall the same 0.5 m and land in the same step, so their order can't come from
    // the time of impact.
    steps(50);
    Lines expected;
    for (int i = 0; i < 4; ++i) {
        expected.push_back("Ground:collision:Ball" + std::to_string(i));
        expected.push_back("Ball" + std::to_string(i) + ":collision:Ground");
    }
    EXPECT_EQ(lines, expected);
}

TEST_F(ContactsTest, ABodyThatLeavesTheWorldEndsItsTriggerPairs) {
    struct Case {
        const char* name;
        std::function<void(engine::Engine&, engine::GameObject&)> leave;
        std::function<void(engine::GameObject&)> come_back;  // null: it is gone for good
        // What the logs hear on leaving. The ball's own log is silent in all cases, and a
        // destroyed ball isn't announced to the zone either.
        Lines after_leaving;
    };
    const std::vector<Case> cases = {
        {"switched off",
         [](engine::Engine&, engine::GameObject& o) { o.set_active(false); },
         [](engine::GameObject& o) { o.set_active(true); },
         {"Zone:exit:Ball"}},
        {"collider disabled",
         [](engine::Engine&, engine::GameObject& o) {
             o.get_component<ph::Collider>()->set_enabled(false);
         },
         [](engine::GameObject& o) { o.get_component<ph::Collider>()->set_enabled(true); },
         {"Zone:exit:Ball"}},
        {"destroyed", [](engine::Engine& e, engine::GameObject& o) { e.destroy(o); }, nullptr, {}},
    };
    for (const Case& c : cases) {
        restart();
        Lines lines;
        zone(lines);
        auto& ball_object = ball("Ball", glm::vec3(0), false).game_object();
        ball_object.add_component<ContactLog>(&lines);
        steps(2);
        // Makes sure the pair exists before it is broken; otherwise a missing exit would say
        // nothing.
        ASSERT_EQ(lines, (Lines{"Zone:enter:Ball", "Ball:enter:Zone"})) << c.name;
        lines.clear();
        c.leave(*engine, ball_object);
        steps(2);
        EXPECT_EQ(lines, c.after_leaving) << c.name;
        // An empty std::function tests false. It also keeps ball_object from being used after its
        // object was destroyed.
        if (c.come_back) {
            lines.clear();
            c.come_back(ball_object);
            steps(2);
            EXPECT_EQ(lines, (Lines{"Zone:enter:Ball", "Ball:enter:Zone"})) << c.name;
        }
    }
}

TEST_F(ContactsTest, ACallbackMayDestroyTheOtherObject) {
    Lines lines;
    auto& trap = zone(lines);  // with a log before the destroyer
    trap.game_object().add_component<Destroyer>();
    // A second log behind the destroyer: if delivery went on after the destruction,
    // "Zone:enter:Intruder" would appear twice.
    trap.game_object().add_component<ContactLog>(&lines);
    auto& intruder = ball("Intruder", glm::vec3(-3, 0, 0), false);
    intruder.set_velocity(glm::vec3(5, 0, 0));
    intruder.game_object().add_component<ContactLog>(&lines);
    // Taken before the steps, because intruder itself dangles once the object is gone.
    engine::Ref<engine::GameObject> watched = &intruder.game_object();
    steps(40);
    EXPECT_EQ(watched, nullptr);
    // The log before the destroyer heard of it; nobody after (the intruder's log neither).
    EXPECT_EQ(lines, Lines{"Zone:enter:Intruder"});
    EXPECT_EQ(world().body_count(), 0u);
    // No exit follows for the pair that ended by destruction.
    steps(10);
    EXPECT_EQ(lines, Lines{"Zone:enter:Intruder"});
}

TEST_F(ContactsTest, ACallbackMayDestroyTheWorldItself) {
    Lines lines;
    // Added after the zone's log, so the log has written its line before the world goes.
    zone(lines).game_object().add_component<WorldBreaker>();
    auto& body = ball("Ball", glm::vec3(0), false);
    body.game_object().add_component<ContactLog>(&lines);
    // A second pair that meets in the same step, later in the order.
    auto& later = box("Later zone", glm::vec3(10, 0, 0), glm::vec3(2));
    later.set_trigger(true);
    later.game_object().add_component<ContactLog>(&lines);
    ball("Later ball", glm::vec3(10, 0, 0), false);
    steps(1);
    // That event still reaches both sides; the events after it are dropped, and nothing is in
    // a world any more.
    EXPECT_EQ(lines, (Lines{"Zone:enter:Ball", "Ball:enter:Zone"}));
    EXPECT_EQ(ph::PhysicsWorld::current(), nullptr);
    // The ball's object is still alive, so body can be asked; it has merely lost its world.
    EXPECT_FALSE(body.in_world());
    steps(5);
    // A collider switched on later makes a new world.
    auto& late = box("Late", glm::vec3(0, 10, 0));
    EXPECT_TRUE(late.in_world());
    // Just the new box: the colliders of the old world don't join the new one by themselves.
    EXPECT_EQ(world().collider_count(), 1u);
    steps(1);
}

TEST_F(ContactsTest, AnExceptionInACallbackIsLoggedAndTheOthersStillHear) {
    Lines lines;
    auto& trap = box("Trap", glm::vec3(0), glm::vec3(2));
    trap.set_trigger(true);
    // Added before the log, so the log hears the event only if the exception is caught for this
    // one callback.
    trap.game_object().add_component<Thrower>();
    trap.game_object().add_component<ContactLog>(&lines);
    ball("Ball", glm::vec3(0), false).game_object().add_component<ContactLog>(&lines);
    steps(1);
    EXPECT_TRUE(engine::log().contains(engine::LogLevel::Error,
                                       "Exception in Thrower.on_trigger_enter on 'Trap': boom"));
    EXPECT_EQ(lines, (Lines{"Trap:enter:Ball", "Ball:enter:Trap"}));
}

TEST_F(ContactsTest, OnlyPairsWhereSomethingMovesReport) {
    Lines lines;
    zone(lines);
    // Still colliders in the zone and a second trigger: nothing to report.
    box("Crate", glm::vec3(0.5f, 0, 0)).game_object().add_component<ContactLog>(&lines);
    box("Other zone", glm::vec3(-0.5f, 0, 0)).set_trigger(true);
    // A solid collider moved into a still one is no collision (no body takes the blow).
    auto& pusher = box("Pusher", glm::vec3(3, 0, 0));
    pusher.game_object().add_component<Mover>(glm::vec3(-1, 0, 0));
    pusher.game_object().add_component<ContactLog>(&lines);
    // 100 steps at 1 m/s take the pusher from x = 3 to x = 1, into the zone and up to the crate.
    steps(100);
    // The pusher came into the zone, and met the crate without a collision.
    EXPECT_EQ(lines, (Lines{"Zone:enter:Pusher", "Pusher:enter:Zone"}));
}

}  // namespace
