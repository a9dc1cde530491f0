#include "platform/ui/pointer.h"

#include <gtest/gtest.h>

#include <functional>
#include <glm/vec2.hpp>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/text.h"
#include "platform/ui/ui_rect.h"
#include "support/engine_fixture.h"

namespace {

using engine::GameObject;
using engine::ui::Button;

// A small ui: a window with two overlapping buttons and a label, a later dialog over part of it,
// all on the reference canvas.
class PointerTest : public testing_support::EngineTest {
  protected:
    // An object placed at (x, y) with this size, on the canvas or inside `parent`.
    GameObject& at(const std::string& name, float x, float y, float w, float h,
                   GameObject* parent = nullptr) {
        auto& o = engine->create_object(name, parent);
        auto& rect = o.add_component<engine::ui::UiRect>();
        rect.anchor_min = rect.anchor_max = {0, 0};
        const glm::vec2 origin = parent != nullptr ? glm::vec2{engine::ui::screen_rect(*parent).x,
                                                               engine::ui::screen_rect(*parent).y}
                                                   : glm::vec2{0, 0};
        rect.offset_min = glm::vec2{x, y} - origin;
        rect.offset_max = glm::vec2{x + w, y + h} - origin;
        return o;
    }
    Button& button(const std::string& name, float x, float y, float w, float h,
                   GameObject* parent = nullptr) {
        auto& b = at(name, x, y, w, h, parent).add_component<Button>();
        b.add_listener([this, name] { clicked.push_back(name); });
        return b;
    }
    std::string hit(float x, float y) {
        GameObject* o = engine::ui::hit_test(*engine, {x, y});
        return o != nullptr ? o->name() : "(nothing)";
    }

    std::vector<std::string> clicked;
};

TEST_F(PointerTest, ThePointerReachesTheTopmostElementThatTakesIt) {
    auto& window = at("Window", 100, 100, 400, 300);
    window.add_component<engine::ui::Panel>().blocks_pointer = false;
    auto& first = button("First", 120, 120, 200, 100, &window);
    button("Second", 250, 150, 200, 100, &window);  // a later sibling, over First
    button("UnderLabel", 120, 300, 100, 50, &window);
    // A later tree, drawn over the window: a label, which lets the pointer through.
    at("Label", 120, 300, 300, 50).add_component<engine::ui::Text>();
    auto& shade = at("Shade", 0, 0, 200, 720);
    auto& image = shade.add_component<engine::ui::Image>();
    auto& dialog = at("Dialog", 400, 0, 880, 720);
    dialog.add_component<engine::ui::Panel>();
    button("Ok", 600, 300, 100, 50, &dialog);

    struct Case {
        glm::vec2 point;
        const char* expected;
    };
    auto check = [&](std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.point.x) + ", " + std::to_string(c.point.y));
            EXPECT_EQ(hit(c.point.x, c.point.y), c.expected);
        }
    };
    check({{{130, 130}, "First"},
           {{260, 160}, "Second"},      // the later sibling lies over the earlier one
           {{300, 110}, "(nothing)"},   // the window's panel lets the pointer through
           {{150, 320}, "UnderLabel"},  // a text takes nothing
           {{180, 130}, "First"},       // a plain image lets it through
           {{420, 200}, "Dialog"},      // a panel takes it, hiding Second's right part
           {{650, 320}, "Ok"},          // a child is drawn over its parent
           {{1280, 100}, "(nothing)"},  // outside the canvas
           {{-1, 130}, "(nothing)"}});

    image.blocks_pointer = true;
    first.set_enabled(false);  // a disabled button takes nothing
    check({{{180, 130}, "Shade"}, {{220, 130}, "(nothing)"}});
    window.get_component<engine::ui::Panel>()->blocks_pointer = true;
    check({{{220, 130}, "Window"}, {{300, 110}, "Window"}});
    dialog.set_active(false);  // an element switched off takes nothing
    check({{{420, 200}, "Second"}, {{650, 320}, "(nothing)"}});
}

TEST_F(PointerTest, AClickIsAPressAndAReleaseOverTheSameElement) {
    auto& play = button("Play", 100, 100, 200, 80);
    button("Quit", 100, 200, 200, 80);
    engine::ui::PointerClicks pointer;

    pointer.press(*engine, {150, 150});
    auto result = pointer.release(*engine, {290, 170});
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(result.target, &play.game_object());

    pointer.press(*engine, {150, 150});
    result = pointer.release(*engine, {150, 250});  // released over another button
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(result.target->name(), "Quit");
    result = pointer.release(*engine, {150, 250});  // no press before it
    EXPECT_FALSE(result.answered);

    play.interactable = false;  // it still takes the click, and does nothing
    result = engine::ui::click_at(*engine, {150, 150});
    EXPECT_EQ(result.target, &play.game_object());
    EXPECT_FALSE(result.answered);
    EXPECT_EQ(clicked, std::vector<std::string>{"Play"});
}

TEST_F(PointerTest, TheEnginesPointerInputClicksThroughTheSamePath) {
    button("Play", 100, 100, 200, 80);
    auto& cover = at("Cover", 0, 0, 150, 720);
    cover.add_component<engine::ui::Image>().blocks_pointer = true;
    engine::ui::PointerInput input(*engine);

    // Down in one frame and up in the next, then both within one frame.
    engine->input().queue_pointer(true, 200, 140);
    frames(1);
    EXPECT_TRUE(clicked.empty());
    engine->input().queue_pointer(false, 210, 150);
    frames(1);
    engine->input().queue_pointer(true, 200, 140);
    engine->input().queue_pointer(false, 200, 140);
    frames(1);
    engine->input().queue_pointer(true, 120, 140);  // over the cover
    engine->input().queue_pointer(false, 120, 140);
    frames(1);
    EXPECT_EQ(clicked, (std::vector<std::string>{"Play", "Play"}));
}

TEST_F(PointerTest, ADrawnRectangleFollowsTheScalesOfTheObjectAndItsParents) {
    auto& panel = at("Panel", 100, 100, 400, 200);
    auto& child = at("Child", 100, 100, 100, 100, &panel);
    panel.transform().local_scale = {0.5f, 0.5f, 1};  // about the panel's centre (300, 200)
    child.transform().local_scale = {2, 1, 1};        // about its own centre (150, 150)

    const engine::ui::Rect p = engine::ui::drawn_rect(panel);
    EXPECT_EQ(p, (engine::ui::Rect{200, 150, 200, 100}));
    const engine::ui::Rect c = engine::ui::drawn_rect(child);
    // Widened to 50..250 x 100..200, then halved towards (300, 200).
    EXPECT_EQ(c, (engine::ui::Rect{175, 150, 100, 50}));
    panel.transform().local_scale = {0, 0, 1};
    EXPECT_FALSE(engine::ui::drawn_rect(panel).contains({300, 200}));
}

TEST_F(PointerTest, ClickingAControlByNameSaysWhatTookTheClick) {
    auto& window = at("Window", 0, 0, 1280, 720);
    button("Play", 100, 100, 200, 80, &window);
    button("Hidden", 100, 300, 200, 80, &window);
    auto& lock = at("Lock", 100, 300, 200, 80, &window);
    lock.add_component<engine::ui::Image>().blocks_pointer = true;
    button("Away", 2000, 100, 100, 50);
    auto& stuck = button("Stuck", 500, 500, 100, 50);
    stuck.interactable = false;

    EXPECT_EQ(engine::ui::click_control(*engine, "Play"), "");
    EXPECT_EQ(engine::ui::click_control(*engine, "Hidden"),
              "the click on 'Hidden' at (200, 340) went to 'Window/Lock'");
    EXPECT_EQ(engine::ui::click_control(*engine, "Nope"), "no active button named 'Nope'");
    EXPECT_EQ(engine::ui::click_control(*engine, "Away"),
              "nothing takes a click at (2050, 125), where 'Away' is");
    EXPECT_EQ(engine::ui::click_control(*engine, "Stuck"),
              "the button 'Stuck' did not answer (not interactable)");
    EXPECT_EQ(clicked, std::vector<std::string>{"Play"});
}

// The kept element order is draw_order's elements, as trees come, change and go: a tree whose
// first component came later is drawn later even when its root is older, and a world tree
// without ui does not reach the order at all.
TEST_F(PointerTest, TheKeptElementOrderIsTheDrawOrdersElementsThroughChanges) {
    auto elements = [&] {
        std::vector<GameObject*> out;
        for (GameObject* o : engine::ui::draw_order(*engine)) {
            if (o->get_component<engine::ui::Text>() != nullptr ||
                o->get_component<engine::ui::Image>() != nullptr ||
                o->get_component<engine::ui::Panel>() != nullptr ||
                o->get_component<Button>() != nullptr)
                out.push_back(o);
        }
        return out;
    };
    auto& late_root = engine->create_object("LateRoot");  // no component yet
    auto& world = engine->create_object("World");
    world.add_component<engine::ui::UiRect>();
    auto& window = at("Window", 0, 0, 1280, 720);
    window.add_component<engine::ui::Panel>();
    button("Play", 100, 100, 200, 80, &window);
    auto& label = at("Label", 0, 0, 10, 10, &window);
    label.add_component<engine::ui::Text>();
    auto& dialog = at("Dialog", 50, 50, 100, 100);
    dialog.add_component<engine::ui::Image>();
    auto& late_child = engine->create_object("LateChild", &late_root);
    late_child.add_component<engine::ui::Text>();

    const std::vector<std::function<void()>> steps = {
        [] {},
        [&] { label.set_active(false); },
        [&] { label.set_active(true); },
        [&] { dialog.set_parent(&window); },
        [&] { late_root.add_component<engine::ui::UiRect>(); },
        [&] { world.add_component<engine::ui::Image>(); },
        [&] { engine->destroy(*label.get_component<engine::ui::Text>()); },
        [&] { label.add_component<engine::ui::Text>(); },
        [&] { engine->instantiate(window); },
        [&] { window.set_active(false); },
        [&] { window.set_active(true); },
        [&] { engine->destroy(dialog); },
        [&] { frames(1); },
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        steps[i]();
        EXPECT_EQ(engine::ui::element_order(*engine), elements()) << "after step " << i;
        EXPECT_EQ(engine::ui::element_order(*engine), elements()) << "asked again, step " << i;
    }
}

}  // namespace
