#include "foundation/scene_loader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "foundation/analytics_dispatcher.h"
#include "platform/combat/health_bar.h"
#include "support/game_fixture.h"

namespace {

using engine::analytics::Event;
using engine::analytics::Value;
using kivra::SceneLoader;

constexpr double kFrame = 1.0 / 60.0;

// What the loading screen's bar shows in one frame.
struct BarFrame {
    float fill;
    float progress;  // the background load's, in the same frame
    std::string label;
};

class SceneLoaderTest : public testing_support::GameTest {
  protected:
    explicit SceneLoaderTest(int enemies_per_level = -1, int extra_build_steps = 0)
        : GameTest(enemies_per_level, extra_build_steps) {}

    SceneLoader& loader() { return SceneLoader::instance(); }
    const std::string& scene() { return engine->active_scene_name(); }

    // Runs frames until `name` is the active scene, at most `limit` of them.
    bool reach(const std::string& name, int limit = 300) {
        for (int i = 0; i < limit && scene() != name; ++i) frames(1);
        return scene() == name;
    }
    // Requests the level and runs frames until the loading scene shows. Returns the game time
    // of that frame, in which the background load starts.
    double enter_loading(int index) {
        loader().loadWithLoadingScene(index);
        frames(1);
        EXPECT_EQ(scene(), "LoadingScene");
        return engine->time().time;
    }
    engine::combat::HealthBar* bar() {
        engine::GameObject* o = engine->find("ProgressBar");
        return o != nullptr ? o->get_component<engine::combat::HealthBar>() : nullptr;
    }
    std::string label() {
        engine::combat::HealthBar* b = bar();
        return b != nullptr && b->nameLabel ? b->nameLabel->get_text() : std::string("(none)");
    }
    // The bar in each frame of a request, until the target is active.
    std::vector<BarFrame> watch_bar(int index) {
        std::vector<BarFrame> seen;
        enter_loading(index);
        auto operation = loader().asyncOperation;
        if (operation == nullptr || bar() == nullptr) {
            ADD_FAILURE() << "no background load or no bar";
            return seen;
        }
        while (scene() == "LoadingScene" && seen.size() < 400) {
            seen.push_back({bar()->fillAmount, operation->progress(), label()});
            frames(1);
        }
        return seen;
    }
};

// Checks one event of a loading request: its name, then its own parameters, then the version.
void expect_event(const Event& e, const std::string& name, const engine::analytics::Params& own) {
    EXPECT_EQ(e.name, name);
    ASSERT_EQ(e.params.size(), own.size() + 1) << name;
    for (std::size_t i = 0; i < own.size(); ++i) EXPECT_EQ(e.params[i], own[i]) << name;
    EXPECT_EQ(e.params.back().first, kivra::AnalyticsDispatcher::kAppVersionKey) << name;
}

TEST_F(SceneLoaderTest, ARequestIsReportedAndShowsTheLoadingScene) {
    load("MainMenu");
    take_events();

    loader().loadWithLoadingScene(3);

    ASSERT_EQ(events().size(), 2u);
    expect_event(events()[0], "LoadSceneWithLoading_FromTo_0", {{"To", Value(std::string("3"))}});
    expect_event(events()[1], "LoadSceneWithLoading_3", {});
    EXPECT_EQ(scene(), "MainMenu");
    frames(1);
    EXPECT_EQ(scene(), "LoadingScene");
    ASSERT_NE(loader().asyncOperation, nullptr);
    EXPECT_EQ(loader().asyncOperation->build_index(), 3);
    EXPECT_TRUE(reach("Level3"));
    EXPECT_EQ(loader().lastSceneLoaded, 3);
}

TEST_F(SceneLoaderTest, TwoRequestsInARowLoadTheLastOne) {
    load("MainMenu");
    take_events();

    loader().loadWithLoadingScene(3);
    loader().loadWithLoadingScene(4);

    ASSERT_EQ(events().size(), 4u);
    expect_event(events()[0], "LoadSceneWithLoading_FromTo_0", {{"To", Value(std::string("3"))}});
    expect_event(events()[1], "LoadSceneWithLoading_3", {});
    expect_event(events()[2], "LoadSceneWithLoading_FromTo_0", {{"To", Value(std::string("4"))}});
    expect_event(events()[3], "LoadSceneWithLoading_4", {});
    EXPECT_EQ(loader().sceneToLoadIndex, 4);
    EXPECT_TRUE(reach("Level4"));
}

TEST_F(SceneLoaderTest, ARequestDuringALoadSupersedesItSoOnlyTheLastTargetIsShown) {
    std::vector<std::string> shown;
    engine->add_hook(engine::Hook::SceneActivated,
                     [&] { shown.push_back(engine->active_scene_name()); });
    load("MainMenu");
    struct Case {
        const char* name;
        void (*request)(SceneLoader&);
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"through the loading scene",
         [](SceneLoader& l) { l.loadWithLoadingScene(4); },
         {"LoadingScene", "LoadingScene", "Level4"}},
        {"directly",
         [](SceneLoader& l) { l.loadSceneInmediatly("Level4"); },
         {"LoadingScene", "Level4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("MainMenu");
        shown.clear();
        enter_loading(3);
        frames(10);  // Level3 is built in the background and held
        ASSERT_EQ(scene(), "LoadingScene");
        c.request(loader());
        ASSERT_TRUE(reach("Level4"));
        frames(60);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(scene(), "Level4");
    }
}

class HoldTest : public SceneLoaderTest, public ::testing::WithParamInterface<double> {
  protected:
    // Game time from the start of the background load to the target being active.
    double hold(int index) {
        const double started = enter_loading(index);
        while (scene() == "LoadingScene" && engine->time().time - started < 2.0) frames(1);
        EXPECT_EQ(engine->active_scene_build_index(), index);
        return engine->time().time - started;
    }
};

TEST_P(HoldTest, AFastLoadIsHeldForHalfASecondOfGameTime) {
    const double scale = GetParam();
    engine->set_time_scale(scale);
    load("MainMenu");

    // There and back: every trip is held anew.
    for (int index : {2, 0}) {
        const double shown = hold(index);
        EXPECT_GE(shown, 0.5) << "to " << index;
        // A check every 0.05 s may come up to a frame late, and the switch happens at the start
        // of the next frame.
        EXPECT_LE(shown, 0.55 + 2 * kFrame * scale + 1e-6) << "to " << index;
    }
}

INSTANTIATE_TEST_SUITE_P(Loader, HoldTest, ::testing::Values(1.0, 0.5, 2.0), [](const auto& info) {
    return "Scale" + std::to_string(static_cast<int>(info.param * 10));
});

TEST_F(SceneLoaderTest, FrozenTimeHoldsTheLoadingScene) {
    load("MainMenu");
    enter_loading(2);
    frames(12);
    engine->set_time_scale(0.0);

    frames(600);
    EXPECT_EQ(scene(), "LoadingScene");

    engine->set_time_scale(1.0);
    EXPECT_TRUE(reach("Level2", 60));
}

class SlowLoadTest : public SceneLoaderTest {
  protected:
    SlowLoadTest() : SceneLoaderTest(-1, 60) {}
};

TEST_F(SlowLoadTest, ASlowLoadSwitchesAsSoonAsItIsBuilt) {
    load("MainMenu");
    const double started = enter_loading(1);
    auto operation = loader().asyncOperation;
    ASSERT_NE(operation, nullptr);

    // Well past the hold, the level is still being built, one slice a frame.
    while (engine->time().time - started < 0.6) frames(1);
    ASSERT_EQ(scene(), "LoadingScene");
    ASSERT_LT(operation->progress(), 0.9f);

    int frames_waiting_built = 0;
    while (scene() == "LoadingScene" && engine->time().time - started < 5.0) {
        frames(1);
        if (scene() == "LoadingScene" && operation->progress() >= 0.9f - 1e-6f) {
            ++frames_waiting_built;
        }
    }
    EXPECT_EQ(scene(), "Level1");
    EXPECT_EQ(frames_waiting_built, 0);
}

int whole_percent(float fill) {
    return static_cast<int>(std::floor(fill * 100.0 + 1e-3));
}

TEST_F(SlowLoadTest, TheBarFollowsTheLoadsProgress) {
    load("MainMenu");
    const auto seen = watch_bar(4);

    EXPECT_EQ(scene(), "Level4");
    std::vector<float> fills;
    for (const BarFrame& f : seen) {
        EXPECT_FLOAT_EQ(f.fill, f.progress);
        if (fills.empty() || f.fill != fills.back()) fills.push_back(f.fill);
    }
    // The level is built in 60-odd slices; the bar moves with each of them.
    EXPECT_GT(fills.size(), 30u);
    for (std::size_t i = 1; i < fills.size(); ++i) EXPECT_GT(fills[i], fills[i - 1]);
}

TEST_F(SlowLoadTest, TheLabelShowsTheWholePercent) {
    load("MainMenu");
    for (const BarFrame& f : watch_bar(4)) {
        EXPECT_EQ(f.label, std::to_string(whole_percent(f.fill)) + "%") << "fill " << f.fill;
    }
}

// Level1 as the game ships it: built in a few slices, then held at the end of the build.
TEST_F(SceneLoaderTest, AHeldLoadReadsNinetyPercent) {
    load("MainMenu");
    enter_loading(1);
    frames(20);

    ASSERT_EQ(scene(), "LoadingScene");
    EXPECT_NEAR(bar()->fillAmount, 0.9f, 1e-5);
    EXPECT_EQ(label(), "90%");
}

TEST_F(SceneLoaderTest, DirectLoadsAreRememberedAsTheOrigin) {
    load("MainMenu");
    take_events();

    loader().loadSceneInmediatly("Level2");
    EXPECT_EQ(loader().lastSceneLoaded, 2);  // before the load happens
    EXPECT_EQ(take_events(), std::vector<std::string>{"LoadSceneInmediatly_2"});
    frames(1);
    EXPECT_EQ(scene(), "Level2");

    // A change made elsewhere is not the loader's.
    engine->load_scene("Level5");
    frames(1);
    EXPECT_EQ(loader().lastSceneLoaded, 2);

    loader().loadWithLoadingScene(3);
    ASSERT_FALSE(events().empty());
    expect_event(events()[0], "LoadSceneWithLoading_FromTo_2", {{"To", Value(std::string("3"))}});
    ASSERT_TRUE(reach("Level3"));

    // The target of a completed request is the next origin.
    take_events();
    loader().loadWithLoadingScene(0);
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events()[0].name, "LoadSceneWithLoading_FromTo_3");
}

TEST_F(SceneLoaderTest, TheLoadingSceneOnItsOwnGoesToTheMainMenu) {
    EXPECT_TRUE(SceneLoader::IsDestroyed());

    load("LoadingScene");

    EXPECT_FALSE(SceneLoader::IsDestroyed());
    EXPECT_TRUE(reach("MainMenu", 120));
}

TEST_F(SceneLoaderTest, TheLoaderOutlivesSceneChanges) {
    load("MainMenu");
    engine::Ref<SceneLoader> first = &loader();

    loader().loadWithLoadingScene(1);
    ASSERT_TRUE(reach("Level1"));
    loader().loadSceneInmediatly("MainMenu");
    frames(1);

    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first.get(), &loader());
    engine::GameObject* parent = first->game_object().parent();
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent->name(), SceneLoader::RootName);
    EXPECT_TRUE(first->game_object().persistent());
    EXPECT_EQ(engine->find_objects_of_type<SceneLoader>().size(), 1u);
}

}  // namespace
