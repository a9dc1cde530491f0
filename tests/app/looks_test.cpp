// What a player sees of a fight, drawn in a window in this process from the whole game: a
// killed enemy's fall. Skipped when no window can be opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/inspect.h"
#include "app/script.h"
#include "app/sim.h"
#include "platform/combat/third_person_camera.h"
#include "platform/render/shape.h"
#include "platform/render/view.h"
#include "platform/render/window.h"
#include "support/game_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::GameObject;

class LooksTest : public testing_support::GameTest {
  protected:
    void SetUp() override {
        engine::render::WindowOptions options;
        options.vsync = false;
        std::string error;
        window = engine::render::Window::Open(options, error);
        if (!window) GTEST_SKIP() << "no window can be opened here (" << error << ")";
        engine->load_scene(0);
    }
    void TearDown() override { window.reset(); }

    // Runs sim commands on the game in this process.
    void script(const std::string& text) {
        std::istringstream in(text);
        parsed_ = std::make_unique<kivra::app::SimScript>(
            kivra::app::parse_sim_script(in, engine->build_list()));
        ASSERT_EQ(parsed_->error, "");
        input_ = kivra::app::make_sim_input(*engine);
        kivra::app::ScriptRun run(*parsed_, *engine, trace_, *input_);
        while (const long long n = run.next()) frames(static_cast<int>(n));
        ASSERT_FALSE(run.failed()) << run.error();
    }
    // Draws a frame and reads it back.
    std::vector<unsigned char> draw() {
        window->draw(*engine);
        std::string error;
        const auto path = dir / "frame.png";
        EXPECT_TRUE(window->capture_png(path, error)) << error;
        window->present();
        int w = 0, h = 0;
        std::vector<unsigned char> pixels;
        EXPECT_TRUE(engine::render::read_png(path, w, h, pixels, error)) << error;
        width = w;
        return pixels;
    }

    std::unique_ptr<engine::render::Window> window;
    testing_support::TempDir dir;
    int width = 0;

  private:
    std::unique_ptr<kivra::app::SimScript> parsed_;
    std::unique_ptr<kivra::app::ScriptInput> input_;
    std::ostringstream trace_;
};

// The enemy's fall is what a kill shows: from a place that overlooks it, its ragdoll's pixels
// differ from the same view without it for at least two seconds after the death, and no other
// shape (a burst, a dome) is drawn over it.
TEST_F(LooksTest, AKilledEnemysRagdollIsSeenForTwoSecondsWithNothingOverIt) {
    script(
        "load Level1\nframes 2\nlookat Enemy2\nfire on\nframes 60\nfire off\nkill Enemy2\n"
        "frames 1\n");
    GameObject* root = kivra::app::find_any_object(*engine, "Ragdoll1");
    ASSERT_NE(root, nullptr);
    GameObject* torso = root->find_child("Torso");
    ASSERT_NE(torso, nullptr);
    // The level's camera, put before each frame where it overlooks the body (from above, past
    // its cover).
    auto* follow = engine->find_object_of_type<engine::combat::ThirdPersonCamera>();
    ASSERT_NE(follow, nullptr);
    GameObject& eye = follow->game_object();
    const glm::vec3 body = torso->position();
    const glm::vec3 from = body + glm::vec3(0.0f, 4.0f, -3.0f);

    std::vector<engine::render::Shape*> parts;
    for (auto* s : root->get_components_in_children<engine::render::Shape>(true))
        parts.push_back(s);
    ASSERT_FALSE(parts.empty());
    for (int step = 0; step <= 8; ++step) {
        const double since = step * 0.25;
        SCOPED_TRACE(since);
        const glm::vec3 at = torso->position();
        // Nothing else of a body's size drawn within a metre and a half of it (the coins and
        // the drop it leaves are smaller).
        for (auto* s : engine->find_objects_of_type<engine::render::Shape>()) {
            if (!s->enabled() || !s->visible || !s->game_object().active_in_hierarchy()) continue;
            if (s->game_object().is_descendant_of(*root) ||
                s->kind == engine::render::ShapeKind::Plane)
                continue;
            const glm::vec3 size = s->size * s->game_object().transform().local_scale;
            if (std::max({size.x, size.y, size.z}) < 0.8f) continue;
            const glm::vec3 p = s->game_object().position();
            EXPECT_GT(glm::distance(p, at), 1.5f)
                << "'" << s->game_object().name() << "' over the body";
        }
        eye.set_position(from);
        eye.transform().local_rotation =
            glm::quatLookAtLH(glm::normalize(body - from), glm::vec3(0, 1, 0));
        const auto with = draw();
        for (auto* s : parts) s->visible = false;
        const auto without = draw();
        for (auto* s : parts) s->visible = true;
        int differ = 0;
        for (std::size_t i = 0; i + 3 < with.size() && i + 3 < without.size(); i += 4) {
            if (std::abs(with[i] - without[i]) + std::abs(with[i + 1] - without[i + 1]) +
                    std::abs(with[i + 2] - without[i + 2]) >
                30)
                ++differ;
        }
        EXPECT_GT(differ, 2000) << "the body hardly shows";
        frames(15);
    }
}

}  // namespace
