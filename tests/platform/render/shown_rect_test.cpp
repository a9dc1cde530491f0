// Where the 3D view shows: the canvas less the opaque ui that covers it from edge to edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/render/shown_rect.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/panel.h"
#include "platform/ui/ui_rect.h"
#include "support/engine_fixture.h"

namespace {

using engine::ui::Rect;

class ShownRectTest : public testing_support::EngineTest {
  protected:
    engine::GameObject& at(float x, float y, float w, float h) {
        auto& o = engine->create_object("Element");
        auto& rect = o.add_component<engine::ui::UiRect>();
        rect.anchor_min = rect.anchor_max = {0, 0};
        rect.offset_min = {x, y};
        rect.offset_max = {x + w, y + h};
        return o;
    }
};

TEST_F(ShownRectTest, OnlyOpaqueFillsFromEdgeToEdgeHideTheView) {
    struct Case {
        std::string what;
        float x, y, w, h, alpha, fill;
        bool panel;
        Rect shown;
    };
    const std::vector<Case> cases = {
        {"a backdrop on the left", 0, 0, 840, 720, 1, 1, false, {840, 0, 440, 720}},
        {"a panel along the bottom", 0, 600, 1280, 120, 1, 1, true, {0, 0, 1280, 600}},
        {"a see-through backdrop", 0, 0, 840, 720, 0.9f, 1, false, {0, 0, 1280, 720}},
        {"a bar not yet full", 0, 0, 840, 720, 1, 0.5f, false, {0, 0, 1280, 720}},
        {"a box short of the top", 0, 10, 840, 710, 1, 1, true, {0, 0, 1280, 720}},
        {"a part-pixel edge", 0, 0, 839.5f, 720, 1, 1, true, {839, 0, 441, 720}},
        {"the whole canvas", 0, 0, 1280, 720, 1, 1, true, {1280, 720, 0, 0}},
    };
    for (const Case& c : cases) {
        engine.reset();
        engine = std::make_unique<engine::Engine>();
        auto& o = at(c.x, c.y, c.w, c.h);
        if (c.panel) {
            o.add_component<engine::ui::Panel>().color = {0.1f, 0.1f, 0.1f, c.alpha};
        } else {
            auto& image = o.add_component<engine::ui::Image>();
            image.color = {0.1f, 0.1f, 0.1f, c.alpha};
            image.fill_amount = c.fill;
        }
        EXPECT_EQ(engine::render::view_shown_rect(*engine), c.shown) << c.what;
        o.set_active(false);
        EXPECT_EQ(engine::render::view_shown_rect(*engine), (Rect{0, 0, 1280, 720}))
            << c.what << ", switched off";
    }
}

}  // namespace
