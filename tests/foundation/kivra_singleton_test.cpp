#include "foundation/kivra_singleton.h"

#include <gtest/gtest.h>

#include "foundation/main_player_reference.h"
#include "support/engine_fixture.h"

namespace kivra_test {

// A persistent service, counting its set-ups.
class Service : public kivra::KivraSingleton<Service> {
  public:
    inline static int initializations = 0;
    bool isPersistentBetweenScenes() const override { return true; }
    void singletonInitialize() override { ++initializations; }
};

// A second persistent service, to share the root with.
class OtherService : public kivra::KivraSingleton<OtherService> {
  public:
    bool isPersistentBetweenScenes() const override { return true; }
};

// A non-persistent singleton.
class PerScene : public kivra::KivraSingleton<PerScene> {
  public:
    inline static int initializations = 0;
    void singletonInitialize() override { ++initializations; }
};

// Shares Service's slot without being persistent: its creation step does nothing.
class ServiceSibling : public kivra::KivraSingleton<Service> {};

class Extra : public engine::Component {};

// "Menu" holds a Service copy (with another component beside it) and a PerScene; "Level" holds
// the hero and a MainPlayerReference.
engine::BuildList build_list() {
    engine::BuildList list;
    list.add("Menu", [](engine::SceneBuild& b) {
        b.step([] {
            auto& e = engine::Engine::get();
            auto& holder = e.create_object("ServiceHolder");
            holder.add_component<Service>();
            holder.add_component<Extra>();
            e.create_object("PerSceneHolder").add_component<PerScene>();
        });
    });
    list.add("Level", [](engine::SceneBuild& b) {
        b.step([] {
            auto& e = engine::Engine::get();
            e.create_object("Hero");
            auto& ref = e.create_object("PlayerRef").add_component<kivra::MainPlayerReference>();
            ref.playerObjectName = "Hero";
        });
    });
    return list;
}

class SingletonTest : public testing_support::EngineTest {
  protected:
    SingletonTest() {
        Service::initializations = 0;
        PerScene::initializations = 0;
        engine->set_build_list(build_list());
    }
    engine::GameObject* root() { return engine->find(Service::RootName); }
};

TEST_F(SingletonTest, IsDestroyedCreatesNothingAndFollowsTheSlot) {
    EXPECT_TRUE(Service::IsDestroyed());
    EXPECT_TRUE(Service::IsDestroyed());
    EXPECT_EQ(engine->object_count(), 0u);
    Service& s = Service::instance();
    EXPECT_FALSE(Service::IsDestroyed());
    engine->destroy(s);
    EXPECT_TRUE(Service::IsDestroyed());
}

TEST_F(SingletonTest, LookupCreatesAPersistentInstanceUnderTheSharedRoot) {
    Service& s = Service::instance();
    EXPECT_EQ(&Service::instance(), &s);
    EXPECT_EQ(s.game_object().name(), "Service");
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(s.game_object().parent(), root());
    EXPECT_TRUE(s.game_object().persistent());
    EXPECT_TRUE(root()->persistent());
    EXPECT_EQ(root()->parent(), nullptr);
    // The lookup re-enters itself through the new component's creation step, so the set-up
    // runs twice for one instance.
    EXPECT_EQ(Service::initializations, 2);

    // A second persistent service shares the one root, made once.
    OtherService& other = OtherService::instance();
    EXPECT_EQ(other.game_object().parent(), root());
    EXPECT_EQ(engine->find_objects_of_type<Service>().size(), 1u);
    int roots = 0;
    for (auto* o : engine->find_objects_with_tag("Untagged"))
        roots += o->name() == Service::RootName;
    EXPECT_EQ(roots, 1);
}

TEST_F(SingletonTest, SceneCopyBecomesTheInstanceAndLaterCopiesDestroyTheirWholeObject) {
    engine->load_scene("Menu");
    frames(1);
    engine::Ref<Service> first = &Service::instance();
    EXPECT_EQ(first->game_object().name(), "ServiceHolder");
    EXPECT_EQ(first->game_object().parent(), root());
    EXPECT_EQ(Service::initializations, 1);  // its creation step resolved it once
    EXPECT_NE(first->game_object().get_component<Extra>(), nullptr);

    engine->load_scene("Menu");  // the scene comes again with its own copy
    frames(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(&Service::instance(), first.get());
    EXPECT_EQ(first->game_object().parent(), root());
    EXPECT_EQ(engine->find_objects_of_type<Service>().size(), 1u);
    // The copy's object went with all its components.
    EXPECT_EQ(engine->find_objects_of_type<Extra>().size(), 1u);
    EXPECT_EQ(Service::initializations, 1);
}

TEST_F(SingletonTest, NonPersistentInstanceGoesWithItsSceneAndIsResolvedAgain) {
    engine->load_scene("Menu");
    frames(1);
    engine::Ref<PerScene> first = &PerScene::instance();
    EXPECT_EQ(first->game_object().name(), "PerSceneHolder");
    EXPECT_EQ(first->game_object().parent(), nullptr);
    EXPECT_EQ(PerScene::initializations, 1);
    engine->load_scene("Level");
    frames(1);
    EXPECT_TRUE(PerScene::IsDestroyed());
    PerScene& second = PerScene::instance();  // none in the scene: made on demand
    EXPECT_EQ(second.game_object().name(), "PerScene");
    EXPECT_FALSE(second.game_object().persistent());
    EXPECT_EQ(PerScene::initializations, 2);
}

TEST_F(SingletonTest, QuitStepDestroysTheInstanceComponentButNotItsObject) {
    Service& s = Service::instance();
    engine::Ref<engine::GameObject> object = &s.game_object();
    engine->quit();
    EXPECT_TRUE(Service::IsDestroyed());
    EXPECT_TRUE(object);
}

TEST_F(SingletonTest, SharedSlotSiblingIsNotPersistentAndItsCreationStepDoesNothing) {
    auto& o = engine->create_object("Sibling");
    o.add_component<ServiceSibling>();
    EXPECT_TRUE(Service::IsDestroyed());
    EXPECT_EQ(o.parent(), nullptr);
    EXPECT_EQ(root(), nullptr);
}

TEST_F(SingletonTest, MainPlayerReferenceCachesTheHeroAndLooksAgainAfterAMiss) {
    engine->load_scene("Level");
    frames(1);
    auto& ref = kivra::MainPlayerReference::instance();
    engine::GameObject* hero = engine->find("Hero");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(ref.playerGameObject.get(), hero);  // cached by its creation step
    EXPECT_EQ(ref.GetPlayerGameObject(), hero);
    EXPECT_FALSE(ref.game_object().persistent());

    engine->destroy(*hero);
    EXPECT_EQ(ref.GetPlayerGameObject(), nullptr);
    auto& inactive = engine->create_object("Hero");
    inactive.set_active(false);
    EXPECT_EQ(ref.GetPlayerGameObject(), nullptr);  // only active objects are found
    inactive.set_active(true);
    EXPECT_EQ(ref.GetPlayerGameObject(), &inactive);  // the lookup was repeated
}

}  // namespace kivra_test
