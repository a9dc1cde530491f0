// What a player sees of a fight, drawn in a window in this process from the whole game: a
// killed enemy's fall, where the hero stands in the picture, what the crosshair shows. Skipped
// when no window can be opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "platform/combat/character_health.h"
#include "platform/combat/kit_hooks.h"
#include "platform/combat/third_person_camera.h"
#include "platform/render/shape.h"
#include "platform/render/view.h"
#include "platform/render/window.h"
#include "support/game_fixture.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/windowed.h"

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

    // The pixels at canvas points (x, y) of the last frame read back, as r, g, b.
    std::array<int, 3> at(const std::vector<unsigned char>& pixels, float x, float y) const {
        const glm::vec2 p = window->canvas_to_window({x, y});
        const std::size_t i = (static_cast<std::size_t>(p.y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(p.x)) *
                              4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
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

// A shot at the hero shows a chevron on the ring around the crosshair on the shooter's side:
// above it with the shooter ahead, left of it with the shooter to the left.
TEST_F(LooksTest, AShotAtTheHeroShowsAChevronOnTheRingOnTheShootersSide) {
    script("load Level1\nframes 2\nlookat Enemy1\nframes 2\n");
    GameObject* shooter = kivra::app::find_any_object(*engine, "Enemy1");
    GameObject* hero = kivra::app::find_any_object(*engine, "Player");
    ASSERT_NE(shooter, nullptr);
    ASSERT_NE(hero, nullptr);
    const glm::vec3 to = shooter->position() - hero->position();
    const float bearing = glm::degrees(std::atan2(to.x, to.z));
    struct Case {
        float turn;      // the camera's yaw from the shooter's bearing
        glm::vec2 side;  // where the shooter is on the screen
    };
    for (const Case& c : {Case{0.0f, {0, -1}}, Case{90.0f, {-1, 0}}, Case{-90.0f, {1, 0}}}) {
        SCOPED_TRACE(c.turn);
        script("look " + std::to_string(bearing + c.turn) + " 0\nframes 2\n");
        engine::combat::ShotNotice shot;
        shot.shooter = shooter;
        shot.target = hero;
        shot.from = shooter->position() + glm::vec3(0, 1.4f, 0);
        shot.point = hero->position() + glm::vec3(0, 1, 0);
        shot.normal = glm::normalize(shot.from - shot.point);
        engine::combat::CombatKitHooks::current()->ShotLanded(shot);
        frames(1);
        const auto pixels = draw();
        // Red on the ring (170 canvas pixels out) towards the shooter, none on the other side.
        const auto red = [&](glm::vec2 dir) {
            int n = 0;
            for (float along = 150; along <= 190; along += 2) {
                for (float across = -24; across <= 24; across += 2) {
                    const glm::vec2 p =
                        glm::vec2(640, 360) + dir * along + glm::vec2(-dir.y, dir.x) * across;
                    const auto px = at(pixels, p.x, p.y);
                    if (px[0] > 170 && px[1] < 90 && px[2] < 90) ++n;
                }
            }
            return n;
        };
        EXPECT_GT(red(c.side), 20);
        EXPECT_EQ(red(-c.side), 0);
        frames(90);  // faded
    }
}

// Whether a pixel differs between two frames.
bool differs(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
             std::size_t i) {
    return std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) >
           30;
}

// The camera looks over the hero's shoulder from far enough to the right that the hero's figure
// (its gun and hands too) lies in the lower left third of the picture, standing, walking or
// aiming, in the start room and out in the open: what lies straight ahead is never behind the
// hero. The figure's pixels are those that change when it is hidden, within the box round every
// corner of its drawn shapes as they are posed for the frame, put through the view (so that
// nothing else that changes by a shade, far off, is taken for it).
TEST_F(LooksTest, TheHeroCoversAtMostTheLowerLeftThirdOfTheView) {
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"Level1's start", "load Level1\nframes 30\n"},
        {"aiming at the start", "aim on\nframes 30\n"},
        {"out in the open, aiming at the rifleman",
         "aim off\nmove 0 -1\nframes 27\nmove -1 0\nframes 107\nmove 0 1\nframes 133\nmove 1 0\n"
         "frames 107\nmove 0 0\nframes 30\naim on\nlookat Enemy2\nframes 30\nlookat Enemy2\n"
         "frames 2\n"},
        {"out in the open, standing", "aim off\nframes 30\n"},
        {"walking to the right", "move 1 0\nframes 40\n"},
        {"walking ahead", "move 0 1\nframes 40\n"},
        {"Level5's start", "move 0 0\nload Level5\nframes 30\n"},
        {"Level5, turned", "look 45 5\nframes 30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script(c.script);
        GameObject* hero = kivra::app::find_any_object(*engine, "Player");
        ASSERT_NE(hero, nullptr);
        std::vector<engine::render::Shape*> parts;
        for (auto* s : hero->get_components_in_children<engine::render::Shape>(true)) {
            if (s->enabled() && s->visible && s->game_object().active_in_hierarchy())
                parts.push_back(s);
        }
        ASSERT_FALSE(parts.empty());
        const auto with = draw();
        glm::vec2 low{1e9f}, high{-1e9f};
        const engine::render::View view = engine::render::active_view(*engine);
        for (const auto* s : parts) {
            const glm::mat4 world = s->game_object().world_matrix();
            for (int corner = 0; corner < 8; ++corner) {
                const glm::vec3 local =
                    0.5f * s->size *
                    glm::vec3(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1);
                const auto p = view.project_to_canvas(glm::vec3(world * glm::vec4(local, 1.0f)));
                ASSERT_TRUE(p.has_value()) << "'" << s->game_object().name() << "' behind the eye";
                low = glm::min(low, *p);
                high = glm::max(high, *p);
            }
        }
        for (auto* s : parts) s->visible = false;
        const auto without = draw();
        for (auto* s : parts) s->visible = true;
        const glm::vec2 from = window->canvas_to_window(low) - 2.0f;
        const glm::vec2 to = window->canvas_to_window(high) + 2.0f;
        const int height = static_cast<int>(with.size() / 4 / static_cast<std::size_t>(width));
        int count = 0, right = -1, top = height;
        for (int y = std::max(0, static_cast<int>(from.y));
             y < std::min(height, static_cast<int>(to.y)); ++y) {
            for (int x = std::max(0, static_cast<int>(from.x));
                 x < std::min(width, static_cast<int>(to.x)); ++x) {
                const std::size_t i =
                    (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)) *
                    4;
                if (!differs(with, without, i)) continue;
                ++count;
                right = std::max(right, x);
                top = std::min(top, y);
            }
        }
        EXPECT_GT(count, 2000) << "the hero is not in the picture";
        EXPECT_LE(right, width / 3) << "the hero reaches past the left third";
        EXPECT_GE(top, height / 3) << "the hero reaches into the top third";
    }
}

// What the crosshair shows is what the camera's aim meets and what the hero's shot hits: aimed
// at the rifleman's head out in the open, the middle of the picture is the rifleman, and one
// pistol round from the hero's hand (well left of and below the camera) strikes its head.
TEST_F(LooksTest, WhatTheCrosshairShowsIsWhatTheHerosShotHits) {
    script(
        "load Level1\nmove 0 -1\nframes 27\nmove -1 0\nframes 107\nmove 0 1\nframes 133\n"
        "move 1 0\nframes 107\nmove 0 0\nframes 30\nlookat Enemy2/Head\nframes 2\n"
        "lookat Enemy2/Head\nframes 1\n");
    GameObject* enemy = kivra::app::find_any_object(*engine, "Enemy2");
    ASSERT_NE(enemy, nullptr);
    auto* health = enemy->get_component<engine::combat::CharacterHealth>();
    ASSERT_NE(health, nullptr);
    const float before = health->currentHealth;
    std::vector<engine::render::Shape*> parts;
    for (auto* s : enemy->get_components_in_children<engine::render::Shape>(true))
        parts.push_back(s);
    ASSERT_FALSE(parts.empty());
    const auto with = draw();
    for (auto* s : parts) s->visible = false;
    const auto without = draw();
    for (auto* s : parts) s->visible = true;
    // Just off the crosshair's dot and arms, on its diagonals.
    int shown = 0;
    for (const glm::vec2 d :
         {glm::vec2(2, 2), glm::vec2(-2, 2), glm::vec2(2, -2), glm::vec2(-2, -2)}) {
        const auto a = at(with, 640 + d.x, 360 + d.y);
        const auto b = at(without, 640 + d.x, 360 + d.y);
        if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 30) ++shown;
    }
    EXPECT_GE(shown, 3) << "the crosshair does not show the rifleman";
    script("fire on\nframes 1\nfire off\nframes 40\n");
    EXPECT_FLOAT_EQ(health->currentHealth, before - 50.0f) << "not one round at the head";
}

// The health bar's fill is green when full, yellow at half and red under a third, as drawn.
TEST_F(LooksTest, TheHealthBarIsGreenFullYellowAtHalfAndRedUnderAThird) {
    script("load Level1\nframes 2\n");
    struct Case {
        const char* hurt;
        float fill;  // of the bar's width, where the colour is read
        bool (*looks)(const std::array<int, 3>&);
    };
    const auto green = [](const std::array<int, 3>& p) { return p[1] > 150 && p[0] < 120; };
    const auto yellow = [](const std::array<int, 3>& p) {
        return p[0] > 180 && p[1] > 150 && p[2] < 90;
    };
    const auto red = [](const std::array<int, 3>& p) {
        return p[0] > 170 && p[1] < 80 && p[2] < 80;
    };
    // The bar lies 360 canvas pixels wide, centred at (206, 680): 16 pixels in from the bottom-left
    // corner.
    for (const Case& c :
         {Case{"", 0.9f, green}, Case{"hurt 50\n", 0.4f, yellow}, Case{"hurt 30\n", 0.1f, red}}) {
        SCOPED_TRACE(c.hurt);
        script(std::string(c.hurt) + "wait 2\n");
        const auto pixels = draw();
        const auto p = at(pixels, 206.0f - 180.0f + 360.0f * c.fill, 680.0f);
        EXPECT_TRUE(c.looks(p)) << p[0] << ", " << p[1] << ", " << p[2];
    }
}

// Through the recorder: the main menu's very first frame has the selected hero (the blue
// "Robin" of a new profile) standing on the stage at its right.
TEST(LooksRecord, TheMainMenusFirstFrameShowsTheHeroOnItsStage) {
    testing_support::TempDir dir;
    auto run = testing_support::run_windowed(
        KIVRA_BINARY,
        {"record", "--scene", "MainMenu", "--frames", "0", "--data-dir", dir.path() + "/data"});
    if (!run) GTEST_SKIP() << "no display and no xvfb-run: the window cannot be opened here";
    if (const std::string why = testing_support::window_missing(*run); !why.empty())
        GTEST_SKIP() << "the window cannot be opened here: " << why;
    ASSERT_EQ(run->exit_code, 0) << run->err;
    int w = 0, h = 0;
    std::vector<unsigned char> pixels;
    std::string error;
    ASSERT_TRUE(engine::render::read_png(dir / "Screenshots/video/shot0.png", w, h, pixels, error))
        << error;
    ASSERT_EQ(w, 1280);
    int hero = 0;
    for (int y = 150; y < 600; ++y) {
        for (int x = 880; x < 1280; ++x) {
            const unsigned char* p = &pixels[(static_cast<std::size_t>(y) * 1280 + x) * 4];
            if (p[2] > 170 && p[0] < 90 && p[1] > 60) ++hero;
        }
    }
    EXPECT_GT(hero, 4000) << "the stage is empty";
}

}  // namespace
