#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "physics_test_support.h"

namespace {

using physics_test::PhysicsTest;
namespace ph = engine::physics;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

class QueriesTest : public PhysicsTest {
  protected:
    // Along +x from the origin: a trigger at 2, a World box at 5, an Enemy box at 10.
    void row() {
        box("Zone", glm::vec3(2, 0, 0)).set_trigger(true);
        box("Wall", glm::vec3(5, 0, 0)).set_layer(ph::Layer::World);
        box("Enemy", glm::vec3(10, 0, 0)).set_layer(ph::Layer::Enemy);
    }
    std::string ray_along_x(float max_distance = kInfinity, const ph::QueryFilter& filter = {}) {
        auto hit = world().raycast(glm::vec3(0), glm::vec3(3, 0, 0), max_distance, filter);
        return hit ? hit->game_object()->name() : std::string("none");
    }
};

TEST_F(QueriesTest, RayReturnsTheNearestColliderItsMaskSees) {
    row();
    struct Case {
        const char* name;
        float max_distance;
        ph::QueryFilter filter;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"nearest of two, past the trigger", kInfinity, {}, "Wall"},
        {"mask without World", kInfinity, {ph::layer_mask({ph::Layer::Enemy})}, "Enemy"},
        {"mask of the trigger's layer only",
         kInfinity,
         {ph::layer_bit(ph::Layer::Default)},
         "none"},
        {"too short", 4.4f, {}, "none"},
        {"just long enough", 4.6f, {}, "Wall"},
        {"ignoring the wall", kInfinity, {ph::kAllLayers, engine->find("Wall")}, "Enemy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ray_along_x(c.max_distance, c.filter), c.expected) << c.name;
    }
    auto hit = world().raycast(glm::vec3(0), glm::vec3(1, 0, 0));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 4.5f, 1e-4f);
    EXPECT_NEAR(hit->point.x, 4.5f, 1e-4f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(hit->rigidbody(), nullptr);
    // Degenerate rays see nothing.
    EXPECT_FALSE(world().raycast(glm::vec3(0), glm::vec3(0), 10.0f).has_value());
    EXPECT_FALSE(world().raycast(glm::vec3(0), glm::vec3(1, 0, 0), 0.0f).has_value());
}

TEST_F(QueriesTest, RayFollowsTheObjectsPlacementAndNamesTheChildOfACompound) {
    // Scaled and turned: a 1 m box scaled to 4 m along its local x, turned a quarter about y.
    auto& beam = box("Beam", glm::vec3(0, 0, 10));
    beam.game_object().transform().local_scale = glm::vec3(4, 1, 1);
    beam.game_object().transform().local_rotation =
        glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
    auto hit = world().raycast(glm::vec3(0), glm::vec3(0, 0, 1));
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 8.0f, 1e-3f);

    // A body of two colliders: a box below and a ball on top.
    auto& o = at("Totem", glm::vec3(-10, 0, 0));
    auto& base = o.add_component<ph::BoxCollider>();
    auto& head = o.add_component<ph::SphereCollider>(0.5f);
    head.set_center(glm::vec3(0, 2, 0));
    auto& body = o.add_component<ph::Rigidbody>();
    body.set_kinematic(true);
    auto low = world().raycast(glm::vec3(-5, 0, 0), glm::vec3(-1, 0, 0));
    auto high = world().raycast(glm::vec3(-5, 2, 0), glm::vec3(-1, 0, 0));
    ASSERT_TRUE(low && high);
    EXPECT_EQ(low->collider.get(), &base);
    EXPECT_EQ(high->collider.get(), &head);
    EXPECT_EQ(high->rigidbody(), &body);
    EXPECT_NEAR(high->distance, 4.5f, 1e-3f);
    EXPECT_EQ(body.colliders(), (std::vector<ph::Collider*>{&base, &head}));
}

TEST_F(QueriesTest, ASwitchedOffColliderIsNotHit) {
    row();
    auto& wall = *engine->find("Wall");
    struct Case {
        const char* name;
        std::function<void()> off;
        std::function<void()> on;
    };
    const std::vector<Case> cases = {
        {"object switched off", [&] { wall.set_active(false); }, [&] { wall.set_active(true); }},
        {"collider disabled", [&] { wall.get_component<ph::Collider>()->set_enabled(false); },
         [&] { wall.get_component<ph::Collider>()->set_enabled(true); }},
        {"parent switched off",
         [&] {
             wall.set_parent(&make("Holder"));
             wall.parent()->set_active(false);
         },
         [&] { wall.parent()->set_active(true); }},
    };
    for (const Case& c : cases) {
        c.off();
        EXPECT_EQ(ray_along_x(), "Enemy") << c.name;
        EXPECT_EQ(world().collider_count(), 2u) << c.name;
        c.on();
        EXPECT_EQ(ray_along_x(), "Wall") << c.name;
    }
    engine->destroy(wall);
    EXPECT_EQ(ray_along_x(), "Enemy");
    steps(1);  // and once its memory is gone
    EXPECT_EQ(ray_along_x(), "Enemy");
    EXPECT_EQ(world().collider_count(), 2u);
}

TEST_F(QueriesTest, OverlapSphereFindsTheCollidersWithinItsRadius) {
    auto& near = box("Near", glm::vec3(1, 0, 0));
    auto& zone = box("Zone", glm::vec3(-1, 0, 0));
    zone.set_trigger(true);
    auto& body = ball("Body", glm::vec3(0, 2.2f, 0), false);
    box("Far", glm::vec3(4, 0, 0));
    auto& enemy = box("Enemy", glm::vec3(0, 0, -1.5f));
    enemy.set_layer(ph::Layer::Enemy);
    ground();  // touches the sphere below too

    auto names = [](const std::vector<ph::Collider*>& found) {
        std::vector<std::string> out;
        for (const ph::Collider* c : found) out.push_back(c->game_object().name());
        return out;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names(world().overlap_sphere(glm::vec3(0), 1.8f)),
              (Names{"Near", "Body", "Enemy", "Ground"}));
    EXPECT_EQ(names(world().overlap_sphere(glm::vec3(0), 1.8f, {}, true)),
              (Names{"Near", "Zone", "Body", "Enemy", "Ground"}));
    EXPECT_EQ(
        names(world().overlap_sphere(glm::vec3(0), 1.8f, {ph::layer_mask({ph::Layer::Enemy})})),
        Names{"Enemy"});
    EXPECT_EQ(
        names(world().overlap_sphere(glm::vec3(0), 1.8f, {ph::kAllLayers, &body.game_object()})),
        (Names{"Near", "Enemy", "Ground"}));
    EXPECT_EQ(names(world().overlap_sphere(glm::vec3(0, 10, 0), 1.0f)), Names{});
    EXPECT_EQ(names(world().overlap_sphere(glm::vec3(0), -1.0f)), Names{});
    (void)near;
}

TEST_F(QueriesTest, CapsuleSweptIntoABoxStopsAtIt) {
    ground();
    auto& wall = box("Wall", glm::vec3(3, 1, 0), glm::vec3(1, 2, 4));
    // The hero's own capsule stands where the sweep starts; it is left out of the sweep.
    auto& hero = at("Hero", glm::vec3(0, 1, 0));
    hero.add_component<ph::CapsuleCollider>(0.5f, 2.0f);
    const ph::QueryFilter own{ph::kAllLayers, &hero};

    // Standing on the ground, straight at the wall: the capsule's side meets its face at 2.5.
    auto hit = world().sweep_capsule(0.5f, 2.0f, glm::vec3(0, 1, 0), glm::vec3(6, 1, 0), own);
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(hit->collider.get(), &wall);
    EXPECT_NEAR(hit->distance, 2.0f, 0.01f);
    EXPECT_NEAR(hit->position.x, 2.0f, 0.01f);
    EXPECT_NEAR(hit->fraction, 2.0f / 6.0f, 0.01f);
    EXPECT_NEAR(hit->normal.x, -1.0f, 1e-3f);
    EXPECT_NEAR(hit->point.x, 2.5f, 0.01f);

    // Along the ground and away from the wall: nothing stops it.
    EXPECT_FALSE(
        world().sweep_capsule(0.5f, 2.0f, glm::vec3(0, 1, 0), glm::vec3(0, 1, 5), own).has_value());
    EXPECT_FALSE(world()
                     .sweep_capsule(0.5f, 2.0f, glm::vec3(0, 1, 0), glm::vec3(-4, 1, 0), own)
                     .has_value());
    // Without leaving itself out, the hero stands in its own way.
    auto blocked = world().sweep_capsule(0.5f, 2.0f, glm::vec3(-3, 1, 0), glm::vec3(3, 1, 0));
    ASSERT_TRUE(blocked.has_value());
    EXPECT_EQ(blocked->game_object(), &hero);
    // Down onto the ground; a ball thrown at the wall.
    auto down = world().sweep_capsule(0.5f, 2.0f, glm::vec3(-5, 3, 0), glm::vec3(-5, -1, 0));
    ASSERT_TRUE(down.has_value());
    EXPECT_NEAR(down->position.y, 1.0f, 0.01f);
    EXPECT_NEAR(down->normal.y, 1.0f, 1e-3f);
    auto thrown = world().sweep_sphere(0.25f, glm::vec3(0, 1.5f, 1), glm::vec3(10, 1.5f, 1), own);
    ASSERT_TRUE(thrown.has_value());
    EXPECT_NEAR(thrown->position.x, 2.25f, 0.01f);
}

// A character's crouch: its capsule's height and centre change where it stands (the capsule is
// reshaped in place, not rebuilt), and rays see the new shape at once, before the next step, on
// both ways; other settings still rebuild it.
TEST_F(QueriesTest, ACapsuleResizedInPlaceIsSeenAtItsNewSizeAtOnce) {
    auto& o = make("Crouching");
    o.set_position({5, 0, 0});
    auto& capsule = o.add_component<ph::CapsuleCollider>(0.4f, 1.8f);
    capsule.set_center({0, 0.9f, 0});
    steps(1);
    o.set_position({5, 0, 0.001f});  // it has moved once, as characters do
    steps(1);
    auto at_height = [&](float y) {
        auto hit = world().raycast(glm::vec3(0, y, 0), glm::vec3(1, 0, 0), 20.0f);
        return hit.has_value() && hit->game_object() == &o;
    };
    ASSERT_TRUE(at_height(1.5f));
    for (int round = 0; round < 2; ++round) {
        capsule.set_height(1.0f);
        capsule.set_center({0, 0.5f, 0});
        EXPECT_FALSE(at_height(1.5f)) << "round " << round;
        EXPECT_TRUE(at_height(0.8f)) << "round " << round;
        steps(1);
        EXPECT_FALSE(at_height(1.5f)) << "round " << round;
        capsule.set_height(1.8f);
        capsule.set_center({0, 0.9f, 0});
        EXPECT_TRUE(at_height(1.5f)) << "round " << round;
        steps(1);
        EXPECT_TRUE(at_height(1.7f)) << "round " << round;
    }
    capsule.set_radius(0.2f);
    steps(1);
    auto hit = world().raycast(glm::vec3(0, 0.9f, 0), glm::vec3(1, 0, 0), 20.0f);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 4.8f, 1e-3f);
}

// A collider long at rest is seen where its placement now is, however the placement changed:
// through a reference kept from before it came to rest, through its parent, by set_position, as a
// kinematic or a dynamic body put somewhere by hand; and back again.
TEST_F(QueriesTest, AColliderLongAtRestIsSeenWhereverItsPlacementGoes) {
    enum class Kind { Static, Kinematic, Dynamic };
    struct Case {
        const char* name;
        Kind kind;
        // Moves the wall (or its room) to x, given the references kept from before the rest.
        void (*move)(engine::GameObject& wall, engine::Transform& kept, engine::Transform& room,
                     float x);
    };
    const auto through_kept = [](engine::GameObject&, engine::Transform& kept, engine::Transform&,
                                 float x) { kept.local_position.x = x - 1.0f; };
    const auto through_room = [](engine::GameObject&, engine::Transform&, engine::Transform& room,
                                 float x) { room.local_position.x = x - 4.0f; };
    const auto by_set_position = [](engine::GameObject& wall, engine::Transform&,
                                    engine::Transform&, float x) {
        wall.set_position(glm::vec3(x, 0, 0));
    };
    const Case cases[] = {
        {"static, kept reference", Kind::Static, through_kept},
        {"static, its parent", Kind::Static, through_room},
        {"static, set_position", Kind::Static, by_set_position},
        {"kinematic, kept reference", Kind::Kinematic, through_kept},
        {"kinematic, its parent", Kind::Kinematic, through_room},
        {"dynamic, set_position", Kind::Dynamic, by_set_position},
        {"dynamic, kept reference", Kind::Dynamic, through_kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        // The room at x = 1, the wall 4 further: at x = 5.
        auto& room = at("Room", glm::vec3(1, 0, 0));
        auto& wall = at("Wall", glm::vec3(4, 0, 0));
        wall.set_parent(&room, false);
        engine::Transform& kept = wall.transform();
        engine::Transform& room_kept = room.transform();
        wall.add_component<ph::BoxCollider>();
        if (c.kind != Kind::Static) {
            auto& body = wall.add_component<ph::Rigidbody>();
            body.set_kinematic(c.kind == Kind::Kinematic);
            body.set_use_gravity(false);
        }
        const auto distance = [&] {
            auto hit = world().raycast(glm::vec3(0), glm::vec3(1, 0, 0));
            return hit ? hit->distance : -1.0f;
        };
        steps(5);
        EXPECT_NEAR(distance(), 4.5f, 1e-3f);
        for (float x : {9.0f, 9.0f, 5.0f, 12.0f}) {
            c.move(wall, kept, room_kept, x);
            steps(1);
            EXPECT_NEAR(distance(), x - 0.5f, 1e-3f) << "moved to " << x;
            steps(3);
            EXPECT_NEAR(distance(), x - 0.5f, 1e-3f) << "at rest at " << x;
        }
    }
}

}  // namespace
