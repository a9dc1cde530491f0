#include "platform/render/canvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using engine::render::CanvasFit;

// The canvas is the reference grown to the drawable's shape, and covers it whole: no bars.
TEST(CanvasFit, TheCanvasGrowsToTheScreensShapeAndCoversItWhole) {
    struct Case {
        glm::ivec2 drawable;
        float scale;
        glm::vec2 canvas;
    };
    const std::vector<Case> cases = {
        {{1280, 720}, 1.0f, {1280, 720}},    // the reference size
        {{1920, 1080}, 1.5f, {1280, 720}},   // the same shape, larger
        {{640, 360}, 0.5f, {1280, 720}},     // smaller
        {{1600, 720}, 1.0f, {1600, 720}},    // wider: a wider canvas
        {{1688, 780}, 780.0f / 720.0f, {720.0f * 1688 / 780, 720}},  // a phone's 19.5:9
        {{800, 600}, 0.625f, {1280, 960}},   // taller (4:3): a taller canvas
        {{2560, 1600}, 2.0f, {1280, 800}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drawable.x << "x" << c.drawable.y);
        const CanvasFit fit = CanvasFit::for_drawable(c.drawable);
        EXPECT_FLOAT_EQ(fit.scale, c.scale);
        EXPECT_NEAR(fit.canvas.x, c.canvas.x, 1e-3f);
        EXPECT_NEAR(fit.canvas.y, c.canvas.y, 1e-3f);
        EXPECT_GE(fit.canvas.x, 1280.0f) << "never smaller than the reference";
        EXPECT_GE(fit.canvas.y, 720.0f);
        EXPECT_NEAR(fit.offset.x, 0.0f, 1e-3f);
        EXPECT_NEAR(fit.offset.y, 0.0f, 1e-3f);
        // The canvas's far corner is the drawable's.
        const glm::vec2 far = fit.to_window(fit.canvas);
        EXPECT_NEAR(far.x, static_cast<float>(c.drawable.x), 1e-2f);
        EXPECT_NEAR(far.y, static_cast<float>(c.drawable.y), 1e-2f);
    }
}

TEST(CanvasFit, TheTwoMappingsUndoEachOther) {
    for (glm::ivec2 drawable : {glm::ivec2{1280, 720}, glm::ivec2{1366, 768}, glm::ivec2{1000, 1000},
                                glm::ivec2{3840, 1600}, glm::ivec2{333, 777}}) {
        const CanvasFit fit = CanvasFit::for_drawable(drawable);
        // The point (-40, 900) lies outside the canvas and must come back as well, so the mappings
        // may not clamp.
        for (glm::vec2 p : {glm::vec2{0, 0}, glm::vec2{640, 360}, glm::vec2{1279.5f, 719.5f},
                            glm::vec2{-40, 900}, glm::vec2{123.25f, 456.75f}}) {
            const glm::vec2 there = fit.to_canvas(fit.to_window(p));
            const glm::vec2 back = fit.to_window(fit.to_canvas(p));
            EXPECT_NEAR(there.x, p.x, 1e-3f);
            EXPECT_NEAR(there.y, p.y, 1e-3f);
            EXPECT_NEAR(back.x, p.x, 1e-3f);
            EXPECT_NEAR(back.y, p.y, 1e-3f);
        }
    }
}

TEST(CanvasFit, AWindowWithNoAreaStillGivesFinitePoints) {
    // A side of zero would make the scale zero, and mapping back to the canvas divides by it; the
    // scale must therefore stay above zero.
    for (glm::ivec2 drawable : {glm::ivec2{0, 0}, glm::ivec2{0, 720}, glm::ivec2{-5, -5}}) {
        const CanvasFit fit = CanvasFit::for_drawable(drawable);
        const glm::vec2 p = fit.to_canvas({10, 10});
        EXPECT_GT(fit.scale, 0.0f);
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
}

}  // namespace
