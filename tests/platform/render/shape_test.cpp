#include "platform/render/shape.h"

#include <gtest/gtest.h>

#include "support/engine_fixture.h"

namespace {

using engine::render::Shape;
using engine::render::ShapeKind;
using ShapeTest = testing_support::EngineTest;

// Prefabs are copied with instantiate, so a shape must stay copyable with all it holds.
TEST_F(ShapeTest, ACopiedObjectDrawsTheSameShape) {
    auto& crate = make("Crate");
    auto& shape = crate.add_component<Shape>();
    shape.kind = ShapeKind::Capsule;
    shape.color = engine::ui::kRed;
    shape.size = {0.5f, 2.0f, 0.5f};
    shape.visible = false;

    auto* copied = engine->instantiate(crate).get_component<Shape>();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->kind, ShapeKind::Capsule);
    EXPECT_EQ(copied->color, engine::ui::kRed);
    EXPECT_EQ(copied->size, glm::vec3(0.5f, 2.0f, 0.5f));
    EXPECT_FALSE(copied->visible);
}

}  // namespace
