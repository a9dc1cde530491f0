#include "platform/render/window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <glm/trigonometric.hpp>
#include <memory>
#include <string>
#include <vector>

#include "platform/combat/character_health.h"
#include "platform/combat/enemy_health_display.h"
#include "platform/combat/third_person_camera.h"
#include "platform/engine/log.h"
#include "platform/render/camera.h"
#include "platform/render/lighting.h"
#include "platform/render/particles.h"
#include "platform/render/shape.h"
#include "platform/render/view.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "support/engine_fixture.h"
#include "support/temp_dir.h"

namespace {

using engine::GameObject;
using engine::render::Shape;
using engine::render::ShapeKind;
using engine::ui::Color;

struct Rgb {
    int r, g, b;
};

// A window of the reference size and a scene to draw into it. Without a display (no X server,
// no Xvfb) every test here skips.
class WindowTest : public testing_support::EngineTest {
  protected:
    static constexpr Color kSky{0.10f, 0.12f, 0.45f, 1.0f};

    void SetUp() override { open({}); }

    void open(engine::render::WindowOptions options) {
        window.reset();
        options.vsync = false;
        std::string error;
        window = engine::render::Window::Open(options, error);
        // Under Xvfb, run with -noreset: after its last client leaves, Xvfb resets and refuses
        // the connections made meanwhile, and these tests would skip.
        if (!window) GTEST_SKIP() << "no window can be opened here (" << error << ")";
    }

    GameObject& camera(glm::vec3 at) {
        auto& object = make("Camera");
        object.transform().local_position = at;
        object.add_component<engine::render::Camera>().background = kSky;
        return object;
    }
    Shape& shape(ShapeKind kind, glm::vec3 at, glm::vec3 size, Color color) {
        auto& object = make("Shape");
        object.transform().local_position = at;
        auto& s = object.add_component<Shape>();
        s.kind = kind;
        s.size = size;
        s.color = color;
        return s;
    }
    // An object with a fixed rectangle on the canvas, from its top-left corner.
    GameObject& ui(const std::string& name, float x, float y, float w, float h,
                   GameObject* parent = nullptr) {
        auto& object = make(name);
        if (parent != nullptr) object.set_parent(parent, false);
        auto& rect = object.add_component<engine::ui::UiRect>();
        if (parent != nullptr) {
            rect.anchor_min = {0, 0};
            rect.anchor_max = {1, 1};
            rect.offset_min = rect.offset_max = {0, 0};
        } else {
            rect.anchor_min = rect.anchor_max = {0, 0};
            rect.offset_min = {x, y};
            rect.offset_max = {x + w, y + h};
        }
        return object;
    }

    // Draws a frame and reads it back from a capture.
    void frame(const std::vector<std::string>& overlay = {}) {
        ASSERT_NE(window, nullptr);
        window->draw(*engine, overlay);
        std::string error;
        const auto path = dir / "frame.png";
        ASSERT_TRUE(window->capture_png(path, error)) << error;
        window->present();
        ASSERT_TRUE(engine::render::read_png(path, width, height, pixels, error)) << error;
        const glm::ivec2 size = window->drawable_size();
        ASSERT_EQ(width, size.x);
        ASSERT_EQ(height, size.y);
    }
    // The pixel of the frame at a canvas point.
    Rgb at_canvas(glm::vec2 canvas_point) const {
        return at_window(window->canvas_to_window(canvas_point));
    }
    Rgb at_window(glm::vec2 p) const {
        const int x = std::clamp(static_cast<int>(p.x), 0, width - 1);
        const int y = std::clamp(static_cast<int>(p.y), 0, height - 1);
        const unsigned char* px = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
        return {px[0], px[1], px[2]};
    }
    // Where a world point is on the canvas, from the scene's camera.
    glm::vec2 projected(glm::vec3 world) const {
        const auto p = engine::render::active_view(*engine).project_to_canvas(world);
        EXPECT_TRUE(p);
        return p.value_or(glm::vec2{-1, -1});
    }

    static bool near(Rgb a, Color c, int tolerance = 4) {
        return std::abs(a.r - static_cast<int>(std::lround(c.r * 255))) <= tolerance &&
               std::abs(a.g - static_cast<int>(std::lround(c.g * 255))) <= tolerance &&
               std::abs(a.b - static_cast<int>(std::lround(c.b * 255))) <= tolerance;
    }
    static bool near(Rgb a, Rgb b, int tolerance = 4) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
               std::abs(a.b - b.b) <= tolerance;
    }
    // Pixels in the canvas rectangle (or outside it) darker than `limit` in every channel.
    int dark_pixels(float x, float y, float w, float h, bool inside, int limit = 50) const {
        int count = 0;
        for (int py = 0; py < height; ++py) {
            for (int px = 0; px < width; ++px) {
                const glm::vec2 c = window->window_to_canvas({px + 0.5f, py + 0.5f});
                const bool in = c.x >= x && c.x < x + w && c.y >= y && c.y < y + h;
                if (in != inside) continue;
                const Rgb p = at_window({static_cast<float>(px), static_cast<float>(py)});
                if (p.r < limit && p.g < limit && p.b < limit) ++count;
            }
        }
        return count;
    }
    GameObject& labelled_button(float x, float y, float w, float h, const std::string& words,
                                float font_size = 48) {
        auto& button = ui("Button", x, y, w, h);
        button.add_component<engine::ui::Button>().color = kButton;
        auto& text = ui("Label", 0, 0, 0, 0, &button).add_component<engine::ui::Text>();
        text.text = words;
        text.color = engine::ui::kBlack;
        text.font_size = font_size;
        return button;
    }
    static constexpr Color kButton{0.9f, 0.9f, 0.2f, 1.0f};

    static bool reddish(Rgb p) { return p.r > 40 && p.r > 2 * p.g && p.r > 2 * p.b; }
    static bool greenish(Rgb p) { return p.g > 40 && p.g > 2 * p.r && p.g > 2 * p.b; }

    std::unique_ptr<engine::render::Window> window;
    testing_support::TempDir dir;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

::testing::AssertionResult Shows(const char*, const char*, Rgb p, bool ok) {
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << p.r << ", " << p.g << ", " << p.b << ")";
}
#define EXPECT_PIXEL(pixel, test) EXPECT_PRED_FORMAT2(Shows, pixel, test(pixel))

TEST_F(WindowTest, TheSceneAndTheUiAreDrawnWhereTheyBelong) {
    camera({0, 1, -6});
    shape(ShapeKind::Box, {0, 1, 0}, glm::vec3(2), {0.9f, 0.1f, 0.1f, 1});
    auto& panel = ui("Panel", 20, 20, 280, 180);
    panel.add_component<engine::ui::Panel>().color = {0.0f, 0.8f, 0.0f, 1.0f};
    labelled_button(20, 560, 300, 120, "Play");
    auto& image = ui("Bar", 900, 40, 300, 60).add_component<engine::ui::Image>();
    image.color = {1.0f, 0.5f, 0.0f, 1.0f};
    image.fill_amount = 0.5f;
    frame({"frame 1.0 ms"});

    // The box, lit, in red; the background elsewhere.
    EXPECT_PIXEL(at_canvas(projected({0, 1, 0})), reddish);
    EXPECT_TRUE(near(at_canvas({640, 700}), kSky));
    // The panel in its own colour, over its whole rectangle.
    EXPECT_TRUE(near(at_canvas({30, 190}), {0.0f, 0.8f, 0.0f, 1.0f}));
    EXPECT_TRUE(near(at_canvas({290, 30}), {0.0f, 0.8f, 0.0f, 1.0f}));
    // The button: its colour beside its label, and the label's dark glyphs in its middle.
    for (glm::vec2 p : {glm::vec2{40, 620}, glm::vec2{300, 620}, glm::vec2{170, 570}}) {
        EXPECT_TRUE(near(at_canvas(p), {0.9f, 0.9f, 0.2f, 1.0f})) << p.x << ", " << p.y;
    }
    EXPECT_GT(dark_pixels(20, 560, 300, 120, true), 50) << "no text drawn on the button";
    // The image shows only its left half.
    EXPECT_TRUE(near(at_canvas({960, 70}), {1.0f, 0.5f, 0.0f, 1.0f}));
    EXPECT_TRUE(near(at_canvas({1120, 70}), kSky));
}

// A sun from the right (+x) and a little behind the camera, no fog: the scene the light
// tests look at, from a camera 6 m back looking along +z and a little down.
engine::render::Lighting& sun_from_the_right(GameObject& object) {
    auto& light = object.add_component<engine::render::Lighting>();
    light.sun_direction = {0.8f, 0.6f, -0.1f};
    light.fog_start = light.fog_end = 1e4f;
    light.fog_max = 0.0f;
    return light;
}

int brightness(Rgb p) {
    return p.r + p.g + p.b;
}

TEST_F(WindowTest, AFaceTurnedToTheSunIsBrighterThanOneTurnedAway) {
    sun_from_the_right(make("Light"));
    camera({0, 1, -6});
    auto& box = shape(ShapeKind::Box, {0, 1, 0}, glm::vec3(2), {0.6f, 0.6f, 0.6f, 1});
    // Turned by 45 degrees: one face towards the sun's side, one away from it, both in view.
    box.game_object().transform().local_rotation =
        glm::angleAxis(glm::radians(45.0f), glm::vec3(0, 1, 0));
    frame();
    const Rgb towards = at_canvas(projected({0.5f, 1.0f, -0.9f}));
    const Rgb away = at_canvas(projected({-0.5f, 1.0f, -0.9f}));
    EXPECT_GT(brightness(towards), brightness(away) + 90)
        << "towards (" << towards.r << ", " << towards.g << ", " << towards.b << "), away ("
        << away.r << ", " << away.g << ", " << away.b << ")";
    // The face away from the sun still shows in the sky's light, not black.
    EXPECT_GT(brightness(away), 90);
}

TEST_F(WindowTest, TheGroundInACoversShadowIsDarkerThanOpenGroundBesideIt) {
    sun_from_the_right(make("Light"));
    auto& eye = camera({0, 3, -5});
    eye.transform().local_rotation = glm::angleAxis(glm::radians(18.0f), glm::vec3(1, 0, 0));
    shape(ShapeKind::Plane, {0, 0, 0}, {40, 1, 40}, {0.5f, 0.5f, 0.45f, 1});
    // A cover 1.2 m high: its shadow falls on the ground to its left (-x).
    shape(ShapeKind::Box, {0, 0.6f, 4}, {1.0f, 1.2f, 1.0f}, {0.6f, 0.4f, 0.2f, 1});
    frame();
    const Rgb shadowed = at_canvas(projected({-1.1f, 0.0f, 4.0f}));
    const Rgb open = at_canvas(projected({-1.1f, 0.0f, 2.2f}));
    const Rgb other_side = at_canvas(projected({1.1f, 0.0f, 4.0f}));
    EXPECT_LT(brightness(shadowed) + 60, brightness(open))
        << "shadowed (" << shadowed.r << ", " << shadowed.g << ", " << shadowed.b << "), open ("
        << open.r << ", " << open.g << ", " << open.b << ")";
    EXPECT_LT(brightness(shadowed) + 60, brightness(other_side));
    // Open ground on either side is lit alike: the shadow is the cover's, not the view's.
    EXPECT_TRUE(near(open, other_side, 12));
}

// Only what the view or the sun's map can show is drawn: a caster behind the camera still
// shadows the ground ahead. The map drawn in a frame is read from the next on, unless the view
// has cut elsewhere: then the shadow is right in the cut's first frame.
TEST_F(WindowTest, ACasterBehindTheCameraShadowsTheGroundAheadAlsoInTheFirstFrameAfterACut) {
    auto& light = sun_from_the_right(make("Light"));
    light.sun_direction = {0.0f, 0.5f, -1.0f};  // low, behind the camera
    auto& focus = make("Focus");
    light.focus = &focus;
    auto& eye = camera({0, 3, -5});
    eye.transform().local_rotation = glm::angleAxis(glm::radians(18.0f), glm::vec3(1, 0, 0));
    shape(ShapeKind::Plane, {0, 0, 0}, {200, 1, 200}, {0.5f, 0.5f, 0.45f, 1});
    // Two metres wide, 6 m up and 4 m behind the camera: its shadow lands about 3 m ahead.
    auto& caster = shape(ShapeKind::Box, {0, 6, -9}, glm::vec3(2), {0.6f, 0.4f, 0.2f, 1});
    for (float x : {0.0f, 60.0f}) {
        SCOPED_TRACE("the scene at x = " + std::to_string(x));
        focus.transform().local_position = {x, 0, 3};
        eye.transform().local_position = {x, 3, -5};
        caster.game_object().transform().local_position = {x, 6, -9};
        frame();
        const Rgb shadowed = at_canvas(projected({x, 0.0f, 3.0f}));
        const Rgb open = at_canvas(projected({x + 4.0f, 0.0f, 3.0f}));
        EXPECT_LT(brightness(shadowed) + 60, brightness(open))
            << "shadowed (" << shadowed.r << ", " << shadowed.g << ", " << shadowed.b << "), open ("
            << open.r << ", " << open.g << ", " << open.b << ")";
    }
}

TEST_F(WindowTest, AFlashLightsTheGroundAroundIt) {
    sun_from_the_right(make("Light")).sun_strength = 0.0f;
    auto& eye = camera({0, 3, -5});
    eye.transform().local_rotation = glm::angleAxis(glm::radians(18.0f), glm::vec3(1, 0, 0));
    shape(ShapeKind::Plane, {0, 0, 0}, {40, 1, 40}, {0.5f, 0.5f, 0.45f, 1});
    frame();
    const Rgb before = at_canvas(projected({0.0f, 0.0f, 3.0f}));
    auto& flash = make("Flash");
    flash.transform().local_position = {0.0f, 0.5f, 3.0f};
    flash.add_component<engine::render::PointLight>().radius = 4.0f;
    frame();
    const Rgb lit = at_canvas(projected({0.0f, 0.0f, 3.0f}));
    const Rgb far = at_canvas(projected({6.0f, 0.0f, 3.0f}));
    EXPECT_GT(brightness(lit), brightness(before) + 60);
    EXPECT_GT(brightness(lit), brightness(far) + 60);
}

// Bricks of 0.6 by 0.3 m laid across the face from the world's origin, every other course
// shifted by half a brick: where one course has a seam the next has a brick's middle.
TEST_F(WindowTest, ACoursedWallsSeamsFallBetweenItsBricksAndEveryOtherCourseIsShiftedByHalf) {
    sun_from_the_right(make("Light"));
    camera({0, 1, -6});
    // The face towards the camera lies at z = -0.1; its courses start at the ground (y = 0).
    auto& wall = shape(ShapeKind::Box, {0, 1.5f, 0}, {6, 3, 0.2f}, {0.6f, 0.6f, 0.6f, 1});
    wall.surface = engine::render::Surface::Courses;
    frame();
    for (const float y : {0.45f, 0.75f, 1.05f, 1.35f}) {
        // Courses 1 and 3 are shifted: their seams are at x = 0.3, 0.9, ...; 0 and 2 at 0, 0.6.
        const bool shifted = static_cast<int>(y / 0.3f) % 2 == 1;
        for (const float x : {-0.6f, 0.0f, 0.6f}) {
            const float seam_x = shifted ? x + 0.3f : x;
            const float middle_x = shifted ? x : x + 0.3f;
            const Rgb seam = at_canvas(projected({seam_x, y, -0.1f}));
            const Rgb middle = at_canvas(projected({middle_x, y, -0.1f}));
            EXPECT_GT(brightness(middle), brightness(seam) + 30)
                << "course at y " << y << ": seam at x " << seam_x << " (" << seam.r << ", "
                << seam.g << ", " << seam.b << "), brick's middle at x " << middle_x << " ("
                << middle.r << ", " << middle.g << ", " << middle.b << ")";
        }
        // The courses' own seam, between this course and the one below.
        const Rgb bed = at_canvas(projected({0.15f, std::floor(y / 0.3f) * 0.3f, -0.1f}));
        const Rgb middle = at_canvas(projected({0.15f, y, -0.1f}));
        EXPECT_GT(brightness(middle), brightness(bed) + 30) << "course at y " << y;
    }
}

// The fog by depth along the view: none nearer than its start, half way (the curve's middle)
// half way between start and end, all of the background at the end and beyond.
TEST_F(WindowTest, TheFogFollowsTheDepthFromItsStartToItsEnd) {
    auto& light = sun_from_the_right(make("Light"));
    camera({0, 1, -6});
    const Color red{0.8f, 0.2f, 0.2f, 1};
    // Faces at depths 5, 15 and 30 m from the eye, side by side.
    shape(ShapeKind::Box, {-1.2f, 1, -0.9f}, {0.4f, 0.4f, 0.2f}, red);
    shape(ShapeKind::Box, {0, 1, 9.1f}, {2, 2, 0.2f}, red);
    shape(ShapeKind::Box, {12, 1, 24.1f}, {6, 6, 0.2f}, red);
    frame();
    const Rgb near_clear = at_canvas(projected({-1.2f, 1, -1}));
    const Rgb middle_clear = at_canvas(projected({0, 1, 9}));
    const Rgb far_clear = at_canvas(projected({12, 1, 24}));
    light.fog_start = 10.0f;
    light.fog_end = 20.0f;
    light.fog_max = 1.0f;
    frame();
    EXPECT_TRUE(near(at_canvas(projected({-1.2f, 1, -1})), near_clear, 1));
    EXPECT_TRUE(near(at_canvas(projected({12, 1, 24})), kSky, 2));
    EXPECT_FALSE(near(far_clear, kSky, 30));
    // Half of the face's linear light and half of the background's, encoded again.
    const auto half = [](int face, float sky) {
        const float f = static_cast<float>(face) / 255.0f;
        return static_cast<int>(std::lround(std::sqrt(0.5f * f * f + 0.5f * sky * sky) * 255.0f));
    };
    const Rgb middle = at_canvas(projected({0, 1, 9}));
    const Rgb expected{half(middle_clear.r, kSky.r), half(middle_clear.g, kSky.g),
                       half(middle_clear.b, kSky.b)};
    EXPECT_TRUE(near(middle, expected, 3))
        << "(" << middle.r << ", " << middle.g << ", " << middle.b << ") against ("
        << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

TEST_F(WindowTest, UiElementsShowTheirStateAlphaScaleAndFittedText) {
    camera({0, 1, -6});
    // Side by side: a button that answers and one that does not.
    ui("On", 20, 20, 200, 80).add_component<engine::ui::Button>().color = kButton;
    auto& off = ui("Off", 240, 20, 200, 80).add_component<engine::ui::Button>();
    off.color = kButton;
    off.interactable = false;
    // A half see-through panel, and a panel shrunk to half its size about its centre.
    ui("Veil", 20, 140, 200, 100).add_component<engine::ui::Panel>().color = {1, 1, 1, 0.5f};
    auto& shrunk = ui("Shrunk", 240, 140, 200, 100);
    shrunk.add_component<engine::ui::Panel>().color = {0.0f, 0.8f, 0.0f, 1.0f};
    shrunk.transform().local_scale = {0.5f, 0.5f, 1.0f};
    // An empty bar.
    auto& empty = ui("Empty", 460, 20, 200, 80).add_component<engine::ui::Image>();
    empty.color = {1.0f, 0.5f, 0.0f, 1.0f};
    empty.fill_amount = 0.0f;
    // Far too many words for a small button: they stay inside it.
    labelled_button(700, 300, 160, 60, "A label far too long for the little button it sits on", 40);
    frame();

    const Rgb on = at_canvas({30, 30});
    const Rgb dimmed = at_canvas({250, 30});
    EXPECT_TRUE(near(on, kButton));
    EXPECT_LT(dimmed.r + dimmed.g + dimmed.b, on.r + on.g + on.b - 60);
    const Rgb veil = at_canvas({120, 190});
    const Rgb sky = at_canvas({120, 300});
    EXPECT_TRUE(near(sky, kSky));
    EXPECT_GT(veil.b, sky.b + 30);
    EXPECT_LT(veil.r, 240);
    EXPECT_TRUE(near(at_canvas({340, 190}), {0.0f, 0.8f, 0.0f, 1.0f}));  // centre
    EXPECT_TRUE(near(at_canvas({250, 150}), kSky));                      // the corner it left
    EXPECT_TRUE(near(at_canvas({560, 60}), kSky));
    EXPECT_GT(dark_pixels(700, 300, 160, 60, true), 30) << "the long label is not drawn";
    EXPECT_EQ(dark_pixels(700, 300, 160, 60, false), 0) << "the long label spills out";
}

// Large fills are drawn without sampling the font and, when opaque, without blending; the
// picture is what blending every fill in order gives: the fill's colour over what lies below,
// and what is drawn after a large fill (a small veil, a label) lies over it.
TEST_F(WindowTest, LargeFillsShowTheSameAsBlendedOnesAndKeepTheirOrder) {
    camera({0, 1, -6});
    constexpr Color kBackdrop{0.06f, 0.08f, 0.13f, 1.0f};
    constexpr Color kWhiteVeil{1.0f, 1.0f, 1.0f, 0.5f};
    ui("Backdrop", 0, 0, 840, 720).add_component<engine::ui::Panel>().color = kBackdrop;
    ui("SmallVeil", 100, 100, 100, 100).add_component<engine::ui::Panel>().color = kWhiteVeil;
    ui("LargeVeil", 900, 100, 360, 400).add_component<engine::ui::Panel>().color = kWhiteVeil;
    labelled_button(100, 420, 400, 100, "Play");
    auto& words = ui("Words", 100, 560, 600, 120).add_component<engine::ui::Text>();
    words.text = "Take cover";
    words.color = engine::ui::kWhite;
    words.font_size = 64;
    frame();

    const auto over = [](Color top, Color below) {
        return Color{top.r * top.a + below.r * (1 - top.a), top.g * top.a + below.g * (1 - top.a),
                     top.b * top.a + below.b * (1 - top.a), 1.0f};
    };
    EXPECT_TRUE(near(at_canvas({50, 50}), kBackdrop, 1));
    EXPECT_TRUE(near(at_canvas({150, 150}), over(kWhiteVeil, kBackdrop), 2));
    EXPECT_TRUE(near(at_canvas({1080, 300}), over(kWhiteVeil, kSky), 2));
    EXPECT_TRUE(near(at_canvas({1080, 620}), kSky, 1));
    EXPECT_TRUE(near(at_canvas({300, 430}), kButton, 1));
    EXPECT_GT(dark_pixels(100, 420, 400, 100, true), 100) << "the button's label is not drawn";
    // The words are letters, not the boxes their glyphs sit in: within the span of their
    // bright pixels much of the backdrop still shows.
    int bright = 0;
    glm::vec2 low{1e9f, 1e9f}, high{-1e9f, -1e9f};
    for (float x = 100; x < 700; x += 1) {
        for (float y = 560; y < 680; y += 1) {
            const Rgb p = at_canvas({x, y});
            if (p.r < 200 || p.g < 200 || p.b < 200) continue;
            ++bright;
            low = glm::min(low, glm::vec2{x, y});
            high = glm::max(high, glm::vec2{x, y});
        }
    }
    ASSERT_GT(bright, 200) << "the words over the backdrop are not drawn";
    EXPECT_LT(static_cast<float>(bright), 0.6f * (high.x - low.x + 1) * (high.y - low.y + 1))
        << "the words are drawn as solid boxes";
}

// Sixteen-bit indices reach 65,536 vertices; a ui of more continues its vertices further on in
// the same list, and what comes after is still drawn where and as it should be.
TEST_F(WindowTest, AUiOfMoreVerticesThanSixteenBitIndicesReachIsDrawnWhole) {
    camera({0, 1, -6});
    constexpr Color kRed{0.9f, 0.1f, 0.1f, 1.0f};
    constexpr Color kGreen{0.0f, 0.8f, 0.0f, 1.0f};
    // 17,000 small squares of four vertices each, in rows at the top left...
    for (int i = 0; i < 17000; ++i) {
        const float x = static_cast<float>(i % 200) * 4.0f;
        const float y = static_cast<float>(i / 200) * 4.0f;
        ui("Square", x, y, 3, 3).add_component<engine::ui::Panel>().color = kRed;
    }
    // ...and, last, a large one beside them.
    ui("Last", 900, 300, 200, 200).add_component<engine::ui::Panel>().color = kGreen;
    frame();

    EXPECT_TRUE(near(at_canvas({1.5f, 1.5f}), kRed));
    EXPECT_TRUE(near(at_canvas({4 * 199 + 1.5f, 4 * 84 + 1.5f}), kRed));  // the 17,000th
    EXPECT_TRUE(near(at_canvas({1000, 400}), kGreen));
    EXPECT_TRUE(near(at_canvas({1000, 600}), kSky));
}

TEST_F(WindowTest, WithoutItsFontTheUiFallsBackToTheBuiltInOneAndSaysSo) {
    engine::render::WindowOptions options;
    options.font = dir / "no_such_font.ttf";
    options.bold_font = dir / "not_a_font.ttf";
    { std::ofstream(options.bold_font) << "plain words, not a font"; }
    open(options);
    if (!window) return;  // skipped
    EXPECT_EQ(engine::log().count(engine::LogLevel::Warning, "no_such_font.ttf"), 1u);
    camera({0, 1, -6});
    labelled_button(20, 560, 300, 120, "Play");
    frame();
    EXPECT_GT(dark_pixels(20, 560, 300, 120, true), 20) << "no text drawn on the button";
}

TEST_F(WindowTest, SeeThroughShapesBlendFarToNearAndHideNothingBehindThem) {
    camera({0, 1, -8});
    shape(ShapeKind::Box, {0, 1, 0}, glm::vec3(2), {0.1f, 0.9f, 0.1f, 1});
    // Behind the box: it must not cover it.
    shape(ShapeKind::Sphere, {0, 1, 4}, glm::vec3(6), {1, 1, 1, 0.5f});
    // Two panes to the left, the nearer made first: drawn in creation order, the far one would
    // blend over the near one.
    shape(ShapeKind::Box, {-3.5f, 1, -2}, {1.5f, 1.5f, 0.05f}, {1, 0, 0, 0.5f});
    shape(ShapeKind::Box, {-3.5f, 1, 1}, {4, 4, 0.05f}, {0, 1, 0, 0.5f});
    frame();

    EXPECT_PIXEL(at_canvas(projected({0, 1, 0})), greenish);
    // Where the sphere shows by itself it tints the background without covering it.
    const Rgb veil = at_canvas(projected({2.2f, 1, 4}));
    EXPECT_FALSE(near(veil, kSky, 10));
    EXPECT_FALSE(near(veil, Rgb{255, 255, 255}, 40));
    // Where both panes lie, the near (red) one is on top of the far (green) one.
    const Rgb panes = at_canvas(projected({-3.5f, 1, -2}));
    EXPECT_GT(panes.r, panes.g + 10) << panes.r << ", " << panes.g << ", " << panes.b;
    EXPECT_GT(panes.g, 10);
}

TEST_F(WindowTest, ShapesShowTheirOutsideOnlyAlsoWhenMirrored) {
    auto& eye = camera({0, 1, -6});
    shape(ShapeKind::Box, {-2, 1, 0}, glm::vec3(2), {0.8f, 0.3f, 0.3f, 1});
    auto& mirrored = shape(ShapeKind::Box, {2, 1, 0}, glm::vec3(2), {0.8f, 0.3f, 0.3f, 1});
    mirrored.game_object().transform().local_scale = {-1, 1, 1};
    frame();
    // Both show their front face, lit alike.
    const Rgb plain = at_canvas(projected({-2, 1, 0}));
    EXPECT_PIXEL(plain, reddish);
    EXPECT_TRUE(near(at_canvas(projected({2, 1, 0})), plain, 3));

    // From inside a closed box nothing of it shows: its faces turn away.
    shape(ShapeKind::Box, {0, 1, -6}, glm::vec3(3), {1, 1, 1, 1});
    (void)eye;
    frame();
    EXPECT_TRUE(near(at_canvas({640, 700}), kSky));
    EXPECT_PIXEL(at_canvas(projected({-2, 1, 0})), reddish);
}

// Round shapes are drawn round wherever they are seen: a ball whose outline spans a few dozen
// pixels across its radius (a figure's head or body from the camera behind the hero) and one
// spanning a hundred (a head while aiming) each cover nearly all of the disc it projects to (a
// polygon of 20 sides, 98 %, and of 28, 99 %); one of ten sides leaves a twentieth of it out.
TEST_F(WindowTest, BallsNearAndFarAreDrawnRound) {
    camera({0, 1, -6});
    const float focal = 360.0f / std::tan(glm::radians(30.0f));  // canvas pixels at 1 m
    for (const float across : {36.0f, 110.0f}) {
        SCOPED_TRACE(across);
        const float radius = 0.3f;
        const float distance = radius * focal / across;
        auto& ball = shape(ShapeKind::Sphere, {0, 1, distance - 6}, glm::vec3(2 * radius),
                           {0.9f, 0.2f, 0.1f, 1});
        frame();
        // The disc it projects to, on the canvas, then in the window's pixels.
        const float seen = focal * std::tan(std::asin(radius / distance));
        const float scale =
            (window->canvas_to_window({0, 720}).y - window->canvas_to_window({0, 0}).y) / 720.0f;
        const float disc = 3.14159265f * seen * seen * scale * scale;
        int covered = 0;
        for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
            if (pixels[i] > pixels[i + 2] + 10) ++covered;
        EXPECT_GT(static_cast<float>(covered), 0.965f * disc);
        EXPECT_LT(static_cast<float>(covered), 1.02f * disc);
        ball.visible = false;
    }
}

TEST_F(WindowTest, TheCrosshairAndAnEnemysHealthBarShowOverTheView) {
    auto& eye = camera({0, 1, -10});
    auto& follow = eye.add_component<engine::combat::ThirdPersonCamera>();
    auto& enemy = make("Enemy");
    enemy.transform().local_position = {3, 0, 0};
    auto& health = enemy.add_component<engine::combat::CharacterHealth>();
    auto& display = make("Display").add_component<engine::combat::EnemyHealthDisplay>();
    display.target = &health;
    display.visible = true;
    display.fillAmount = 1.0f;
    frame();

    // An arm of the crosshair, just right of the centre.
    const Rgb arm = at_canvas({650, 360});
    EXPECT_GT(arm.r, 200);
    EXPECT_GT(arm.g, 200);
    // The bar over the enemy's head, full.
    const glm::vec2 head = projected({3, 1.8f + 0.35f, 0});
    EXPECT_PIXEL(at_canvas(head - glm::vec2{0, 5}), reddish);

    follow.crosshairEnabled = false;
    display.fillAmount = 0.0f;
    frame();
    EXPECT_TRUE(near(at_canvas({650, 360}), kSky));
    EXPECT_FALSE(reddish(at_canvas(head - glm::vec2{0, 5})));

    // Behind the camera there is no bar.
    display.fillAmount = 1.0f;
    enemy.transform().local_position = {0, 0, -20};
    frame();
    int red = 0;
    for (int i = 0; i < width * height; ++i) {
        const Rgb p{pixels[i * 4], pixels[i * 4 + 1], pixels[i * 4 + 2]};
        if (reddish(p)) ++red;
    }
    EXPECT_EQ(red, 0);
}

// Pixels of the frame that differ from `other` (another frame of the same size).
int changed_pixels(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4) {
        if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) >
            12)
            ++count;
    }
    return count;
}

// A shot that passes the camera's side: its tracer is a thin line of the same few pixels' width
// near and far, and nothing of it is drawn within a metre of the camera.
TEST_F(WindowTest, ATracerPastTheCameraIsThinAndNotDrawnWithinAMetreOfIt) {
    auto& field = engine::render::ParticleField::shared();
    field.clear();
    camera({0, 1, 0});
    frame();
    const std::vector<unsigned char> empty = pixels;
    const glm::vec3 from{0.4f, 1.0f, -3.0f};  // behind the camera, beside it
    const glm::vec3 to{0.4f, 1.0f, 30.0f};
    engine::render::bursts::tracer(field, from, to, 2.0f, 0.1f, engine->time().time);
    frame();
    field.clear();
    const float scale = window->canvas_scale();
    // The nearest point drawn may be a metre ahead; every lit pixel lies on this side of it.
    const float near_x = projected({0.4f, 1.0f, 1.0f}).x;
    int lit = 0;
    int beyond = 0;
    std::vector<int> per_column(static_cast<std::size_t>(width), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
            const int d = std::abs(pixels[i] - empty[i]) + std::abs(pixels[i + 1] - empty[i + 1]) +
                          std::abs(pixels[i + 2] - empty[i + 2]);
            if (d <= 12) continue;
            ++lit;
            ++per_column[static_cast<std::size_t>(x)];
            if (window->window_to_canvas({x + 0.5f, y + 0.5f}).x > near_x + 3.0f) ++beyond;
        }
    }
    EXPECT_GT(lit, 100) << "the tracer shows";
    EXPECT_EQ(beyond, 0) << "pixels drawn nearer than a metre from the camera";
    // A few pixels wide, at its near end as at its far end.
    for (const float canvas_x : {near_x - 10.0f, 700.0f}) {
        const int x = static_cast<int>(window->canvas_to_window({canvas_x, 360}).x);
        EXPECT_GT(per_column[static_cast<std::size_t>(x)], 0) << canvas_x;
        EXPECT_LE(per_column[static_cast<std::size_t>(x)], static_cast<int>(5 * scale + 1))
            << canvas_x;
    }
}

TEST_F(WindowTest, AllParticlesAreDrawnInOneDrawCallAndAMuzzleFlashIsGoneATenthOfASecondLater) {
    auto& field = engine::render::ParticleField::shared();
    field.clear();
    camera({0, 1, -6});
    shape(ShapeKind::Plane, {0, 0, 0}, {40, 1, 40}, {0.5f, 0.5f, 0.45f, 1});
    frame();
    const std::vector<unsigned char> empty = pixels;
    EXPECT_EQ(window->particle_draw_calls(), 0);
    const double now = engine->time().time;
    namespace bursts = engine::render::bursts;
    bursts::muzzle(field, {-1, 1, 0}, {1, 0, 0}, now);
    bursts::impact(field, {1, 0.5f, 0}, {0, 0, -1}, {0.6f, 0.5f, 0.4f, 1}, true, now);
    bursts::hurt(field, {0, 1.2f, 0}, {0, 0, -1}, now);
    bursts::blast(field, {2, 0, 4}, now);
    bursts::coin(field, {-2, 0.3f, 1}, now);
    bursts::tracer(field, {-3, 1, 0}, {3, 1, 20}, 2.0f, 0.1f, now);
    frames(1);
    frame();
    EXPECT_EQ(window->particle_draw_calls(), 1);
    EXPECT_GT(window->particles_drawn(), 60);
    EXPECT_GT(changed_pixels(pixels, empty), 500);
    field.clear();

    // The muzzle's star alone: shown at once, gone 0.1 s after the shot.
    bursts::muzzle(field, {0, 1, 0}, {1, 0, 0}, engine->time().time);
    frame();
    EXPECT_GT(changed_pixels(pixels, empty), 30);
    frames(6);
    frame();
    EXPECT_EQ(changed_pixels(pixels, empty), 0);
    EXPECT_EQ(window->particle_draw_calls(), 0);
    field.clear();
}

// A 4:3 window: the canvas grows to 1280 x 960 and covers it, and what is anchored to the
// canvas's bottom right corner is drawn at the window's.
TEST_F(WindowTest, TheCanvasFollowsTheWindowsShapeToItsEdges) {
    SDL_SetWindowSize(window->sdl_window(), 800, 600);
    SDL_PumpEvents();
    const glm::ivec2 size = window->drawable_size();
    if (size != glm::ivec2{800, 600}) GTEST_SKIP() << "the window was not resized here";
    camera({0, 1, -6});
    ui("Panel", 0, 0, 1280, 720).add_component<engine::ui::Panel>().color = {0.0f, 0.8f, 0.0f,
                                                                             1.0f};
    auto& corner_box = ui("Corner", 0, 0, 0, 0);
    auto* rect = corner_box.get_component<engine::ui::UiRect>();
    rect->anchor_min = rect->anchor_max = {1.0f, 1.0f};
    rect->offset_min = {-100.0f, -100.0f};
    rect->offset_max = {0.0f, 0.0f};
    corner_box.add_component<engine::ui::Panel>().color = {0.8f, 0.0f, 0.0f, 1.0f};
    frame();

    EXPECT_FLOAT_EQ(window->canvas_scale(), 0.625f);
    EXPECT_EQ(engine::ui::UiRect::canvas_size(), glm::vec2(1280.0f, 960.0f));
    const glm::vec2 corner = window->canvas_to_window({0, 0});
    EXPECT_FLOAT_EQ(corner.x, 0.0f);
    EXPECT_FLOAT_EQ(corner.y, 0.0f);
    const glm::vec2 back = window->window_to_canvas({400, 300});
    EXPECT_NEAR(back.x, 640.0f, 1e-3f);
    EXPECT_NEAR(back.y, 480.0f, 1e-3f);
    // The panel of the reference's size fills the top; the corner box sits in the window's
    // bottom right corner, 100 canvas pixels (62.5 window pixels) a side.
    EXPECT_TRUE(near(at_window({5, 5}), {0.0f, 0.8f, 0.0f, 1.0f}));
    EXPECT_TRUE(near(at_window({795, 595}), {0.8f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(near(at_window({745, 545}), {0.8f, 0.0f, 0.0f, 1.0f}));
    EXPECT_FALSE(near(at_window({730, 530}), {0.8f, 0.0f, 0.0f, 1.0f}));
}

}  // namespace

// Every program, pass and mesh of a level's frame was drawn once when the window opened (and
// again when its GL objects are made anew), so the frames of play make nothing at first use:
// shapes of every kind near and far, mirrored, of every surface, see-through and clear at the
// crosshair, lit by a flash, with particles. The warm-up's pixel never shows.
TEST_F(WindowTest, AFramesProgramsAndBuffersAreAllMadeBeforeItsFirstFrame) {
    sun_from_the_right(make("Light"));
    auto& field = engine::render::ParticleField::shared();
    field.clear();
    camera({0, 1, -6});
    shape(ShapeKind::Plane, {0, 0, 0}, {40, 1, 40}, {0.5f, 0.5f, 0.45f, 1});
    const engine::render::Surface surfaces[] = {
        engine::render::Surface::Plain, engine::render::Surface::Tiles,
        engine::render::Surface::Courses, engine::render::Surface::Planks};
    for (int i = 0; i < 4; ++i) {
        const float x = -3.0f + 2.0f * static_cast<float>(i);
        shape(ShapeKind::Box, {x, 1, 2}, {1, 1, 1}, {0.6f, 0.5f, 0.4f, 1}).surface = surfaces[i];
        auto& mirrored = shape(ShapeKind::Box, {x, 1, 20}, {1, 1, 1}, {0.6f, 0.5f, 0.4f, 1});
        mirrored.surface = surfaces[i];
        mirrored.game_object().transform().local_scale = {-1, 1, 1};
    }
    for (const float z : {-4.0f, 0.0f, 15.0f, 60.0f}) {
        shape(ShapeKind::Sphere, {-1, 1, z}, glm::vec3(0.5f), {0.8f, 0.3f, 0.3f, 1});
        shape(ShapeKind::Capsule, {1, 1, z}, {0.5f, 1.8f, 0.5f}, {0.3f, 0.3f, 0.8f, 1});
        shape(ShapeKind::Sphere, {0, 2, z}, glm::vec3(1), {1, 1, 1, 0.4f});
    }
    shape(ShapeKind::Capsule, {0, 1, -3}, {0.5f, 1.8f, 0.5f}, {0.3f, 0.8f, 0.3f, 1})
        .clear_at_crosshair = true;
    for (int remade = 0; remade < 2; ++remade) {
        if (remade == 1) {
            std::string error;
            ASSERT_TRUE(window->remake_gl(error)) << error;
        }
        frame();
        const float bottom = static_cast<float>(height - 1);
        EXPECT_TRUE(near(at_window({0.0f, bottom}), at_window({1.0f, bottom}), 3));
        auto& flash = make("Flash");
        flash.transform().local_position = {0.0f, 0.5f, 3.0f};
        flash.add_component<engine::render::PointLight>().radius = 4.0f;
        const double now = engine->time().time;
        engine::render::bursts::muzzle(field, {-1, 1, 0}, {1, 0, 0}, now);
        engine::render::bursts::tracer(field, {-3, 1, 0}, {3, 1, 20}, 2.0f, 0.1f, now);
        frame();
        EXPECT_EQ(window->particle_draw_calls(), 1);
        frames(2);
        frame();
        EXPECT_EQ(window->cold_draws(), 0) << (remade == 1 ? "after the GL objects were remade"
                                                           : "after the window opened");
        engine->destroy(flash);
        field.clear();
        frames(1);
    }
}
