#include "platform/ui/ui_rect.h"

#include <gtest/gtest.h>

#include <glm/vec2.hpp>

#include "support/engine_fixture.h"

namespace {

using engine::ui::Rect;
using engine::ui::UiRect;
using ScreenRectTest = testing_support::EngineTest;

// Compares field by field with a float tolerance, so a failure names the coordinate that is off.
void expect_rect(const Rect& actual, const Rect& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}

TEST(UiRectTest, ResolvesAnchorsAndOffsetsInsideTheParent) {
    struct Case {
        const char* name;
        Rect parent;
        glm::vec2 anchor_min, anchor_max, offset_min, offset_max;
        Rect expected;
    };
    const Rect canvas = UiRect::canvas();
    // Placed away from the origin, so a result that ignores the parent's position fails.
    const Rect box{100, 50, 400, 200};
    const Case cases[] = {
        {"centre point keeps its size",
         canvas,
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {-50, -15},
         {50, 15},
         {590, 345, 100, 30}},
        {"top-left point", canvas, {0, 0}, {0, 0}, {10, 20}, {110, 60}, {10, 20, 100, 40}},
        {"bottom-right point of an offset parent",
         box,
         {1, 1},
         {1, 1},
         {-60, -30},
         {-10, -10},
         {440, 220, 50, 20}},
        {"stretch fills the parent", box, {0, 0}, {1, 1}, {0, 0}, {0, 0}, box},
        {"stretch with insets", box, {0, 0}, {1, 1}, {10, 20}, {-30, -40}, {110, 70, 360, 140}},
        {"stretch across, pinned to the top",
         canvas,
         {0, 0},
         {1, 0},
         {0, 0},
         {0, 80},
         {0, 0, 1280, 80}},
        {"fractional anchors",
         canvas,
         {0.25f, 0.5f},
         {0.75f, 0.5f},
         {0, -10},
         {0, 10},
         {320, 350, 640, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiRect rect;
        rect.anchor_min = c.anchor_min;
        rect.anchor_max = c.anchor_max;
        rect.offset_min = c.offset_min;
        rect.offset_max = c.offset_max;
        // Each corner is parent position + anchor * parent size + offset. For the bottom-right
        // case the anchored point is (100 + 400, 50 + 200) = (500, 250), so the corners are (440,
        // 220) and (490, 240), a size of 50 x 20.
        expect_rect(rect.resolve(c.parent), c.expected);
    }
}

TEST_F(ScreenRectTest, ResolvesThroughParentsAndPassesThroughObjectsWithoutOne) {
    auto& window = make("Window");
    auto& window_rect = window.add_component<UiRect>();
    // The anchors keep their defaults, which act as the centre: (640, 360) less (200, 100) gives
    // the (440, 260) expected below.
    window_rect.offset_min = {-200, -100};
    window_rect.offset_max = {200, 100};
    auto& group = make("Group");  // no UiRect: its children are placed inside the window
    group.set_parent(&window);
    auto& close = make("Close");
    close.set_parent(&group);
    auto& close_rect = close.add_component<UiRect>();
    // Pins both corners to the window's top-right point (840, 260), so the left edge lands at 840
    // - 40 = 800.
    close_rect.anchor_min = close_rect.anchor_max = {1, 0};
    close_rect.offset_min = {-40, 0};
    close_rect.offset_max = {0, 40};

    expect_rect(engine::ui::screen_rect(window), {440, 260, 400, 200});
    expect_rect(engine::ui::screen_rect(group), {440, 260, 400, 200});
    expect_rect(engine::ui::screen_rect(close), {800, 260, 40, 40});
    expect_rect(engine::ui::screen_rect(make("Loose")), UiRect::canvas());
}

// What keeps to the safe area counts its anchors from the parent less the insets (a notch on
// the left, the system's bar at the bottom); the rest of the ui, and everything while there are
// no insets, is placed as before.
TEST_F(ScreenRectTest, WhatKeepsToTheSafeAreaStaysClearOfItsInsets) {
    auto& fill = make("Canvas");
    auto& fill_rect = fill.add_component<UiRect>();
    fill_rect.anchor_min = {0, 0};
    fill_rect.anchor_max = {1, 1};
    fill_rect.offset_min = fill_rect.offset_max = {0, 0};
    const auto corner = [&](const char* name, bool safe) -> engine::GameObject& {
        auto& o = make(name);
        o.set_parent(&fill);
        auto& r = o.add_component<UiRect>();
        r.anchor_min = r.anchor_max = {0, 1};  // bottom left, 16 in
        r.offset_min = {16, -66};
        r.offset_max = {216, -16};
        r.keeps_to_safe_area = safe;
        return o;
    };
    auto& hud = corner("Hud", true);
    auto& plain = corner("Plain", false);
    expect_rect(engine::ui::screen_rect(hud), {16, 654, 200, 50});
    UiRect::set_safe_insets({80, 0, 80, 40});
    expect_rect(engine::ui::screen_rect(hud), {96, 614, 200, 50});
    expect_rect(engine::ui::screen_rect(plain), {16, 654, 200, 50});
    expect_rect(engine::ui::screen_rect(fill), UiRect::canvas());
    // Negative insets are none.
    UiRect::set_safe_insets({-5, -5, -5, -5});
    expect_rect(engine::ui::screen_rect(hud), {16, 654, 200, 50});
    UiRect::set_safe_insets({0, 0, 0, 0});
}

}  // namespace
