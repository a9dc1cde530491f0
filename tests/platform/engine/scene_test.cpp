/*
 * Checks scene loading, both direct and in the background, against a small build list whose scenes
 * create objects in steps. A load call only places a request; frames(n) makes the engine read the
 * definition, run the steps and activate the scene, so the tests look at the state before and
 * after particular frames. Marker notes the names of objects in the order they awaken, in a static
 * list shared by all tests, which shows when activation happened and for which objects. Other
 * checks follow which objects outlive a change of scene.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using testing_support::EngineTest;

class Marker : public engine::Component {
  public:
    // Static, so the names can still be read after the objects are destroyed. SceneTest clears it,
    // or one test would see the names left by another.
    inline static std::vector<std::string> awakened;
    void awake() override { awakened.push_back(game_object().name()); }
};

// Build list of three scenes; "Big" is built in four steps.
engine::BuildList test_build_list() {
    // The order of the add calls sets the build indices: Menu 0, Level 1, Big 2.
    engine::BuildList list;
    list.add("Menu", [](engine::SceneBuild& b) {
        b.step([] { engine::Engine::get().create_object("MenuObject").add_component<Marker>(); });
    });
    list.add("Level", [](engine::SceneBuild& b) {
        b.step([] {
            auto& e = engine::Engine::get();
            e.create_object("LevelObject").add_component<Marker>();
            // The inner call makes LevelRoot first and passes it on as the parent. With
            // LevelObject that makes three objects in this scene, two of them without a Marker.
            e.create_object("Child", &e.create_object("LevelRoot"));
        });
    });
    list.add("Big", [](engine::SceneBuild& b) {
        for (int i = 0; i < 4; ++i) {
            // Captures i by value because the step runs later, after the loop variable has gone.
            b.step([i] {
                engine::Engine::get()
                    .create_object("Slice" + std::to_string(i))
                    .add_component<Marker>();
            });
        }
    });
    return list;
}

class SceneTest : public EngineTest {
  protected:
    SceneTest() {
        Marker::awakened.clear();
        // The base fixture is constructed first, so engine exists by now.
        engine->set_build_list(test_build_list());
    }
};

TEST_F(SceneTest, LoadsByIndexOrNameAtTheStartOfTheNextFrame) {
    EXPECT_EQ(engine->scene_index_by_name("Level"), 1);
    EXPECT_EQ(engine->scene_index_by_name("Nope"), -1);
    ASSERT_TRUE(engine->load_scene(0));
    // The request was accepted, but nothing is built until a frame begins.
    EXPECT_EQ(engine->find("MenuObject"), nullptr);
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "Menu");
    EXPECT_EQ(engine->active_scene_build_index(), 0);
    EXPECT_NE(engine->find("MenuObject"), nullptr);

    ASSERT_TRUE(engine->load_scene("Level"));
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "Level");
    EXPECT_EQ(engine->active_scene_build_index(), 1);
    EXPECT_EQ(engine->find("MenuObject"), nullptr);
    EXPECT_NE(engine->find("Child"), nullptr);
    EXPECT_EQ(Marker::awakened, (std::vector<std::string>{"MenuObject", "LevelObject"}));
}

TEST_F(SceneTest, UnknownSceneIsAnErrorAndChangesNothing) {
    engine->load_scene(0);
    frames(1);
    EXPECT_FALSE(engine->load_scene(7));
    EXPECT_FALSE(engine->load_scene("Nowhere"));
    EXPECT_EQ(engine->load_scene_async(-1), nullptr);
    frames(1);
    EXPECT_EQ(engine->active_scene_name(), "Menu");
    // One error for each refused request: index 7, the name "Nowhere" and index -1.
    EXPECT_EQ(engine::log().count(engine::LogLevel::Error, "not in the build list"), 3u);
    EXPECT_TRUE(engine::log().contains(
        engine::LogLevel::Error,
        "Scene 'Nowhere' couldn't be loaded because it is not in the build list"));
}

TEST_F(SceneTest, ObjectMarkedToSurviveALoadSurvivesItAndTheOthersAreDestroyed) {
    engine->load_scene(0);
    frames(1);
    auto& kept = engine->create_object("Kept");
    auto& kept_child = engine->create_object("KeptChild", &kept);
    engine->dont_destroy_on_load(kept);
    // Ref compares equal to nullptr once its object is destroyed, so it can be tested after the
    // load, where a plain reference would dangle. kept and kept_child may be plain references
    // because they survive.
    engine::Ref<engine::GameObject> menu = engine->find("MenuObject");
    engine::Ref<engine::GameObject> loose = &engine->create_object("Loose");
    EXPECT_TRUE(kept.persistent());
    // The child was not marked itself; it follows its top-level object.
    EXPECT_EQ(engine->scene_name(kept_child.scene_id()), "DontDestroyOnLoad");

    engine->load_scene(1);
    frames(1);
    EXPECT_TRUE(kept.alive());
    EXPECT_TRUE(kept_child.alive());
    EXPECT_EQ(engine->find("Kept"), &kept);
    EXPECT_EQ(menu, nullptr);
    EXPECT_EQ(loose, nullptr);
    // Only top-level objects can be marked.
    engine->dont_destroy_on_load(*engine->find("Child"));
    // "Child" sits under LevelRoot, so the request is refused with a warning.
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, "top-level"), 1u);
}

TEST_F(SceneTest, BackgroundLoadBuildsInSlicesAndHoldsActivationUntilAllowed) {
    engine->load_scene(0);
    frames(1);
    auto op = engine->load_scene_async("Big");
    ASSERT_NE(op, nullptr);
    op->set_allow_scene_activation(false);
    std::vector<float> progress;
    for (int i = 0; i < 8; ++i) {
        frames(1);
        progress.push_back(op->progress());
    }
    // Building makes up 0.9 of the progress and activation the rest. The first frame reads the
    // definition (0), then each of the four steps adds 0.9 / 4 = 0.225. From the fifth frame on
    // the load is complete but held, so the value stays at 0.9.
    EXPECT_THAT(progress,
                ::testing::Pointwise(::testing::FloatNear(1e-6f),
                                     {0.0f, 0.225f, 0.45f, 0.675f, 0.9f, 0.9f, 0.9f, 0.9f}));
    EXPECT_FALSE(op->is_done());
    // Built but not activated: the old scene plays on and the new objects are not found.
    EXPECT_EQ(engine->active_scene_name(), "Menu");
    EXPECT_NE(engine->find("MenuObject"), nullptr);
    EXPECT_EQ(engine->find("Slice0"), nullptr);
    // No Slice name yet: awake() waits for activation, not for the step that creates the object.
    EXPECT_EQ(Marker::awakened, std::vector<std::string>{"MenuObject"});

    op->set_allow_scene_activation(true);
    frames(1);
    EXPECT_TRUE(op->is_done());
    EXPECT_FLOAT_EQ(op->progress(), 1.0f);
    EXPECT_EQ(engine->active_scene_name(), "Big");
    EXPECT_EQ(engine->active_scene_build_index(), 2);
    EXPECT_EQ(engine->find("MenuObject"), nullptr);
    EXPECT_NE(engine->find("Slice3"), nullptr);
    EXPECT_EQ(Marker::awakened,
              (std::vector<std::string>{"MenuObject", "Slice0", "Slice1", "Slice2", "Slice3"}));
}

TEST_F(SceneTest, ACancelledBackgroundLoadIsDiscardedAndTheNextOneGoesOn) {
    engine->load_scene(0);
    frames(1);
    auto held = engine->load_scene_async("Big");
    held->set_allow_scene_activation(false);
    // One frame for the definition and two for steps, so two of the four slices exist when the
    // load is dropped.
    frames(3);  // part of it built
    auto next = engine->load_scene_async("Level");
    engine->cancel_scene_load(*held);
    engine->cancel_scene_load(*held);  // a second time: nothing left to drop
    // Level needs two frames, one for its definition and one for its single step. It gets there
    // only if the held load no longer blocks it.
    frames(3);
    EXPECT_TRUE(next->is_done());
    // A cancelled load doesn't count as done, and its operation can still be asked.
    EXPECT_FALSE(held->is_done());
    EXPECT_EQ(engine->active_scene_name(), "Level");
    EXPECT_EQ(engine->find("Slice0"), nullptr);
    EXPECT_EQ(Marker::awakened, (std::vector<std::string>{"MenuObject", "LevelObject"}));
    frames(1);
    // What it had built is gone, not kept in memory.
    EXPECT_EQ(engine->object_count(), 3u);
    engine->cancel_scene_load(*next);  // already activated: left alone
    EXPECT_EQ(engine->active_scene_name(), "Level");
}

TEST_F(SceneTest, BackgroundLoadThatIsAllowedActivatesAsSoonAsItIsBuilt) {
    auto op = engine->load_scene_async(1);
    frames(1);  // the definition is read
    EXPECT_FALSE(op->is_done());
    frames(1);  // its one step runs, and it activates
    EXPECT_TRUE(op->is_done());
    EXPECT_EQ(engine->active_scene_name(), "Level");
}

// Every object of a loaded scene is active before any creation step runs.
class LooksForLater : public engine::Component {
  public:
    // Kept outside the object so that the test can read it without looking the component up.
    inline static bool found_later = false;
    void awake() override { found_later = engine().find("Later") != nullptr; }
};

TEST_F(SceneTest, CreationStepsOfALoadedSceneSeeAllOfItsObjects) {
    engine::BuildList list;
    list.add("S", [](engine::SceneBuild& b) {
        b.step([] {
            auto& e = engine::Engine::get();
            // First is created before Later in the same step, so an awake() run straight from
            // add_component would not find Later.
            e.create_object("First").add_component<LooksForLater>();
            e.create_object("Later");
        });
    });
    // Replaces the fixture's list, so index 0 now means "S".
    engine->set_build_list(std::move(list));
    engine->load_scene(0);
    frames(1);
    EXPECT_TRUE(LooksForLater::found_later);
}

}  // namespace
