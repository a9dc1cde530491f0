// The engine's caches (world matrices, lists of components by type, tree versions) answer as a
// fresh computation over the whole scene would, bit for bit, through a long run of random
// changes.
#include <gtest/gtest.h>

#include <cstring>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using engine::Component;
using engine::GameObject;
using engine::Transform;

struct Base : Component {};
struct Derived : Base {};
struct Other : Component {};
struct Unrelated : Component {};

// The world matrix as the engine made it before it kept any: the local matrices from the object
// up to its root, multiplied from the object outwards.
glm::mat4 fresh_world(const GameObject& o) {
    glm::mat4 m = o.transform().local_matrix();
    for (const GameObject* p = o.parent(); p != nullptr; p = p->parent()) {
        m = p->transform().local_matrix() * m;
    }
    return m;
}

bool same_bits(const glm::mat4& a, const glm::mat4& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The components of type T a scan of every active object gives, in creation order.
template <class T>
std::vector<T*> scanned(const engine::Engine& e) {
    std::vector<T*> out;
    for (GameObject* o : e.all_objects()) {
        if (!o->active_in_hierarchy()) continue;
        for (T* t : o->get_components<T>()) out.push_back(t);
    }
    return out;
}

class SceneCacheTest : public testing_support::EngineTest {
  protected:
    std::mt19937 random{12345};
    // Held by safe references: the sweep frees what was destroyed.
    std::vector<engine::Ref<GameObject>> refs;
    std::vector<GameObject*> objects;  // the live ones, made from refs by live()

    float uniform(float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(random);
    }
    std::size_t pick(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }
    void live() {
        std::erase_if(refs, [](const engine::Ref<GameObject>& r) { return r.get() == nullptr; });
        objects.clear();
        for (const auto& r : refs) objects.push_back(r.get());
    }
    void keep(GameObject& o) {
        refs.emplace_back(&o);
        objects.push_back(&o);
    }

    // One random change: a move, a new object, a new component, a switch, a new parent, a
    // destruction, a copy, or a query in between (which fills the caches at odd moments).
    void change() {
        live();
        if (objects.empty()) {
            keep(make("root"));
            return;
        }
        GameObject& o = *objects[pick(objects.size())];
        switch (pick(10)) {
            case 0: {
                // Half the time through a reference kept across a query of the object or of a
                // descendant, written after it.
                Transform& t = o.transform();
                if (pick(2) == 0) {
                    const GameObject& asked =
                        o.children().empty() ? o : *o.children()[pick(o.children().size())];
                    (void)asked.world_matrix();
                }
                t.local_position = {uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)};
                break;
            }
            case 1:
                o.transform().local_rotation = glm::normalize(
                    glm::quat(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)));
                break;
            case 2:
                o.transform().local_scale = {uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2)};
                break;
            case 3:
                keep(engine->create_object("child",
                                           pick(3) == 0 ? nullptr : objects[pick(objects.size())]));
                break;
            case 4:
                switch (pick(4)) {
                    case 0:
                        o.add_component<Base>();
                        break;
                    case 1:
                        o.add_component<Derived>();
                        break;
                    case 2:
                        o.add_component<Other>();
                        break;
                    default:
                        o.add_component<Unrelated>();
                        break;
                }
                break;
            case 5:
                o.set_active(!o.active_self());
                break;
            case 6: {
                GameObject* parent = pick(4) == 0 ? nullptr : objects[pick(objects.size())];
                o.set_parent(parent, pick(2) == 0);  // refused for a descendant: fine
                break;
            }
            case 7:
                if (pick(3) == 0) {
                    engine->destroy(o);
                } else if (!o.components().empty()) {
                    engine->destroy(*o.components()[pick(o.components().size())]);
                }
                break;
            case 8:
                if (pick(4) == 0 && objects.size() < 300)
                    keep(engine->instantiate(
                        o, pick(2) == 0 ? nullptr : objects[pick(objects.size())]));
                break;
            default:
                o.set_position({uniform(-5, 5), uniform(-5, 5), uniform(-5, 5)});
                (void)objects[pick(objects.size())]->world_matrix();
                break;
        }
        if (pick(5) == 0) {
            frames(1);  // the sweep of destroyed objects
            live();
        }
    }
};

TEST_F(SceneCacheTest, WorldMatricesAreTheFreshProductBitForBitThroughRandomChanges) {
    for (int i = 0; i < 3000; ++i) {
        change();
        live();
        // A part of the objects is asked each time, so that caches are left stale in between.
        for (int k = 0; k < 3 && !objects.empty(); ++k) {
            const GameObject& o = *objects[pick(objects.size())];
            ASSERT_TRUE(same_bits(o.world_matrix(), fresh_world(o))) << "change " << i;
            ASSERT_EQ(o.position(), glm::vec3(fresh_world(o)[3])) << "change " << i;
            ASSERT_TRUE(same_bits(o.world_inverse(), glm::inverse(fresh_world(o))))
                << "change " << i;
        }
    }
}

TEST_F(SceneCacheTest, AMoveReachesADescendantWhoseParentWasNeverAsked) {
    GameObject& root = make("root");
    GameObject& middle = engine->create_object("middle", &root);
    GameObject& leaf = engine->create_object("leaf", &middle);
    middle.transform().local_position = {0, 1, 0};
    EXPECT_EQ(leaf.position(), glm::vec3(0, 1, 0));
    root.transform().local_position = {10, 0, 0};
    EXPECT_EQ(leaf.position(), glm::vec3(10, 1, 0));
    leaf.set_parent(nullptr);
    root.transform().local_position = {20, 0, 0};
    EXPECT_EQ(leaf.position(), glm::vec3(10, 1, 0)) << "no longer under the root";
}

TEST_F(SceneCacheTest, AChangeThroughAReferenceKeptAcrossAQueryIsSeen) {
    GameObject& root = make("root");
    GameObject& leaf = engine->create_object("leaf", &root);
    // The object's own query between taking the reference and writing through it.
    Transform& own = leaf.transform();
    EXPECT_EQ(leaf.position(), glm::vec3(0, 0, 0));
    own.local_position = {0, 2, 0};
    EXPECT_EQ(leaf.position(), glm::vec3(0, 2, 0));
    // An ancestor's, with a descendant's query in between.
    Transform& above = root.transform();
    EXPECT_EQ(leaf.position(), glm::vec3(0, 2, 0));
    above.local_position = {5, 0, 0};
    above.local_rotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    EXPECT_TRUE(same_bits(leaf.world_matrix(), fresh_world(leaf)));
    EXPECT_TRUE(same_bits(leaf.world_inverse(), glm::inverse(fresh_world(leaf))));
    // Reading through a non-const object leaves the kept matrix as it is.
    const glm::mat4 kept = leaf.world_matrix();
    (void)root.transform().local_position;
    EXPECT_TRUE(same_bits(leaf.world_matrix(), kept));
}

TEST_F(SceneCacheTest, TypeQueriesAnswerAsAScanOfEveryObjectThroughRandomChanges) {
    // Asked once early, so that the lists are kept through every change after.
    (void)engine->find_objects_of_type<Base>();
    (void)engine->find_objects_of_type<Component>();
    for (int i = 0; i < 3000; ++i) {
        change();
        if (i % 7 != 0) continue;
        ASSERT_EQ(engine->find_objects_of_type<Base>(), scanned<Base>(*engine)) << "change " << i;
        ASSERT_EQ(engine->find_objects_of_type<Derived>(), scanned<Derived>(*engine))
            << "change " << i;
        ASSERT_EQ(engine->find_objects_of_type<Component>(), scanned<Component>(*engine))
            << "change " << i;
        const std::vector<Other*> others = scanned<Other>(*engine);
        ASSERT_EQ(engine->find_object_of_type<Other>(), others.empty() ? nullptr : others[0])
            << "change " << i;
    }
}

TEST_F(SceneCacheTest, TreeVersionChangesWithTheTreeAndNotWithOthers) {
    GameObject& a = make("a");
    GameObject& child = engine->create_object("child", &a);
    GameObject& b = make("b");
    auto same = [&](auto&& act, bool a_changes, bool b_changes) {
        const auto va = a.tree_version();
        const auto vb = b.tree_version();
        const auto vh = engine->hierarchy_version();
        act();
        EXPECT_EQ(a.tree_version() != va, a_changes);
        EXPECT_EQ(b.tree_version() != vb, b_changes);
        EXPECT_NE(engine->hierarchy_version(), vh);
    };
    same([&] { child.set_active(false); }, true, false);
    same([&] { child.add_component<Other>(); }, true, false);
    same([&] { engine->destroy(*child.components()[0]); }, true, false);
    same([&] { child.set_parent(&b); }, true, true);
    same([&] { engine->create_object("new", &b); }, false, true);
    same([&] { engine->destroy(child); }, false, true);
    const auto va = a.tree_version();
    a.transform().local_position = {1, 2, 3};
    EXPECT_EQ(a.tree_version(), va) << "a move is no change to the tree";
}

}  // namespace
